/*
 * Turns the controls of an open form read-only in one pass over its fields, choosing the treatment
 * by control kind. Entries, lists and similar controls are disabled, while the option group and
 * its chosen radio are only frozen. The buttons named by the caller are set after the pass, so
 * their state wins over what the loop did. The form overload only supplies window and button
 * numbers.
 */
#include "winclasses/style_window_controls.h"

#include "platform/rt/text.h"
#include "platform/ui/control.h"
#include "platform/ui/prop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_manager.h"

namespace ov::winclasses {

namespace {

void removeAccelerator(ui::Window& w, int feq) {
  const std::string text = w.prop(feq, ui::Prop::Text);
  if (text.find('&') != std::string::npos) w.setProp(feq, ui::Prop::Text, stripAccelerator(text));
}

// The chosen value stays readable and cannot be changed.
void freeze(ui::Window& w, int feq) {
  w.setProp(feq, ui::Prop::Skip, 1);
  w.setProp(feq, ui::Prop::ReadOnly, 1);
}

}  // namespace

std::string stripAccelerator(std::string_view text) {
  const size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  // Only the part after the "&" is clipped: "Sa&ve  " gives "Sa" and "ve", so "Save".
  return std::string(text.substr(0, amp)) + rt::CLIP(text.substr(amp + 1));
}

void StyleWindowControls(ui::Window& w, int cancelFeq, int okFeq, bool deleting) {
  // Field order from the first control, as the runtime walks it.
  for (int feq : w.fields()) {
    switch (static_cast<ui::Kind>(w.propInt(feq, ui::Prop::Type))) {
      case ui::Kind::Entry:
      case ui::Kind::Check:
      case ui::Kind::Combo:
      case ui::Kind::Spin:
      case ui::Kind::Text:
      case ui::Kind::DropList:
      case ui::Kind::DropCombo:
        w.setProp(feq, ui::Prop::Disable, 1);
        break;
      case ui::Kind::Prompt:
        removeAccelerator(w, feq);
        break;
      case ui::Kind::Option:
        freeze(w, feq);
        removeAccelerator(w, feq);
        break;
      case ui::Kind::Radio: {
        const int option = static_cast<int>(w.propInt(feq, ui::Prop::Parent));
        const auto* group = w.as<ui::Option>(option);
        const int chosen = group ? group->choice() : 0;
        const std::vector<int> radios = group ? group->radios() : std::vector<int>{};
        // The choice counts from 1, the vector from 0: choice 2 freezes radios[1]. With no choice,
        // or a parent that is no option, chosen is 0 and the radio is disabled.
        const bool isChosen = chosen >= 1 && chosen <= static_cast<int>(radios.size()) && radios[chosen - 1] == feq;
        if (isChosen)
          freeze(w, feq);
        else
          w.setProp(feq, ui::Prop::Disable, 1);
        removeAccelerator(w, feq);
        break;
      }
      case ui::Kind::Button:
        // The text must be exactly "..."; other buttons keep the state they had.
        if (w.prop(feq, ui::Prop::Text) == "...") w.setProp(feq, ui::Prop::Disable, 1);
        break;
      default:
        break;
    }
  }
  if (cancelFeq) {
    w.setProp(cancelFeq, ui::Prop::Disable, 0);
    w.setProp(cancelFeq, ui::Prop::Text, "Cl&ose");
    w.setProp(cancelFeq, ui::Prop::Icon, "~close.ico");
  }
  if (deleting && okFeq) w.setProp(okFeq, ui::Prop::Disable, 0);
}

void StyleWindowControls(ui::WindowManager& form, bool deleting) {
  StyleWindowControls(form.window(), form.CancelControl, form.OkControl, deleting);
}

}  // namespace ov::winclasses
