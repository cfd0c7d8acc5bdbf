/*
 * Hands presses of the frame's standard buttons to the window's current target and keeps the
 * buttons matching what that target can do. TakeEvent drives this: it passes presses on, switches
 * targets on selection events and refreshes the buttons. Targets are borrowed pointers and must
 * live until Kill drops them.
 */
#include "platform/ui/toolbar_class.h"

#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/runtime.h"

namespace ov::ui {

void ToolbarClass::AddTarget(ToolbarTarget& target, int control) {
  m_targets.emplace_back(&target, control);
  if (m_targets.size() == 1) m_current = control;
}

void ToolbarClass::SetTarget(int control) {
  // A control that stands for no target changes nothing, so moving to a plain entry leaves the
  // buttons with the list.
  for (auto& [t, c] : m_targets) {
    if (c == control) {
      m_current = control;
      DisplayButtons();
      return;
    }
  }
}

ToolbarTarget* ToolbarClass::target() const {
  for (auto& [t, c] : m_targets)
    if (c == m_current) return t;
  return nullptr;
}

void ToolbarClass::DisplayButtons() {
  Window* frame = detail::frameWindow();
  ToolbarTarget* t = target();
  if (!frame) return;
  // The numbers are negative: counting up runs from Help (-3013) to Insert (-3001).
  for (int feq = Toolbar::First; feq <= Toolbar::Last; ++feq) {
    if (!frame->control(feq)) continue;
    frame->setProp(feq, Prop::Disable, t && t->ToolbarEnabled(feq) ? 0 : 1);
    // Without a target the button only goes grey; hiding it is left to Kill.
    if (t) frame->setProp(feq, Prop::Hide, 0);
  }
}

void ToolbarClass::Kill() {
  m_targets.clear();
  m_current = 0;
  // Nothing to act on: the buttons go until another window takes them.
  if (Window* frame = detail::frameWindow()) {
    for (int feq = Toolbar::First; feq <= Toolbar::Last; ++feq) {
      if (!frame->control(feq)) continue;
      frame->setProp(feq, Prop::Disable, 1);
      frame->setProp(feq, Prop::Hide, 1);
    }
  }
}

Level ToolbarClass::TakeEvent() {
  int e = EVENT();
  int f = FIELD();
  if (e == EVENT::Accepted && Toolbar::isStandard(f)) {
    if (ToolbarTarget* t = target()) t->TakeToolbar(f);
    DisplayButtons();
    return Level::Notify;
  }
  if ((e == EVENT::Selected || e == EVENT::NewSelection) && f) SetTarget(f);
  if (e == EVENT::GainFocus || e == EVENT::OpenWindow) DisplayButtons();
  return Level::Benign;
}

}  // namespace ov::ui
