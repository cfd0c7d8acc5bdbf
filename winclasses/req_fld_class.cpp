/*
 * Keeps the list of controls that must be filled in and stops the user at an empty one with a
 * message. Init builds the list from the current window, AddField and RemoveField change it, and
 * Incomplete and TakeAccepted check against it, both reporting through showMessage. The lists
 * exist only between Init and Kill; outside that span the checks let everything pass, while an
 * attempt to change the list brings up an error message.
 */
#include "winclasses/req_fld_class.h"

#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace ov::winclasses {

namespace {

std::string cut(std::string_view s, size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

std::string withoutAmpersandsAndColons(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '&' && c != ':') out += c;
  return out;
}

bool isRequirable(ui::Kind k) {
  switch (k) {
    case ui::Kind::Entry:
    case ui::Kind::Option:
    case ui::Kind::Combo:
    case ui::Kind::Spin:
    case ui::Kind::Text:
    case ui::Kind::DropCombo: return true;
    default: return false;
  }
}

// The name of a control's variable: its record field's, else the control's name without "?".
std::string useName(const ui::Control& c) {
  std::string n = c.name();
  if (!n.empty() && n.front() == '?') n.erase(0, 1);
  return cut(n, 40);
}

// True for an empty string too; a tab counts as content.
bool onlyBlankLines(std::string_view s) { return s.find_first_not_of(" \r\n") == std::string_view::npos; }

}  // namespace

std::string ReqFldClass::ReplaceToken(std::string_view text, std::string_view token, std::string_view value,
                                      size_t limit) {
  std::string out(text);
  // An empty token would be found at every position, and the loop would not end.
  if (token.empty()) return cut(out, limit);
  // A to Z alone upper-cased (the tokens are "@PROMPT", "@MSG", ...): every byte keeps its place
  // in `out`, whatever letters of other lengths in their other case the text holds ("ı", "ɐ").
  const std::string upperToken = rt::upperAZ(token);
  size_t from = 0;
  while (true) {
    const std::string upper = rt::upperAZ(out);
    size_t at = upper.find(upperToken, from);
    if (at == std::string::npos) break;
    out.replace(at, token.size(), value);
    // Goes on behind the inserted value, so a token inside that value is not replaced again.
    // "@PROMPT must be entered." with "Holiday Date" matches at 0 and goes on from 12.
    from = at + value.size();
  }
  return cut(out, limit);
}

bool ReqFldClass::ready() const {
  if (REQFLDQ && REQFLDTEXTQ) return true;
  ui::MESSAGE("ReqFldClass not initialized.", "Error");
  return false;
}

void ReqFldClass::Init(std::string_view title, std::string_view text, bool validateOnFieldAccept) {
  REQFLDQ = std::make_unique<std::map<int32_t, ReqField>>();
  REQFLDTEXTQ = std::make_unique<std::map<int32_t, ReqFieldText>>();
  TITLE = cut(title, 255);
  TEXT = cut(text, 1024);
  VALIDATEONFIELDACCEPT = validateOnFieldAccept;
  m_window = ui::currentWindow();
  if (!m_window) return;
  // A prompt goes with the required controls that follow it, up to the next prompt: after "&Name:"
  // an entry is listed with "Name". A control without a prompt of its own thus takes the one
  // before.
  std::string prompt;
  for (int feq : m_window->allControls()) {
    ui::Control* c = m_window->control(feq);
    if (!c) continue;
    if (c->kind() == ui::Kind::Prompt) {
      prompt = cut(withoutAmpersandsAndColons(c->textProp()), 40);
    } else if (isRequirable(c->kind()) && c->isRequired()) {
      (*REQFLDQ)[feq] = ReqField{feq, prompt, cut(c->prop(ui::Prop::Msg), 80), cut(c->prop(ui::Prop::Tip), 80),
                                 useName(*c)};
    }
  }
}

// The text given here is shown as it stands, with no tokens replaced, since MessageText finds it
// before it turns to TEXT.
void ReqFldClass::AddField(int32_t control, std::string_view title, std::string_view text) {
  if (!ready()) return;
  if (m_window) m_window->setProp(control, ui::Prop::Req, 1);  // checked like the fields Init found
  (*REQFLDQ)[control] = ReqField{control, {}, {}, {}, {}};
  (*REQFLDTEXTQ)[control] = ReqFieldText{control, cut(title, 255), cut(text, 1024)};
}

void ReqFldClass::AddField(int32_t control, std::string_view fieldName, std::string_view tip,
                           std::string_view message, std::string_view prompt, bool replace) {
  if (!ready()) return;
  // Without `replace`, only a control already listed is changed. Req is not set here, unlike in
  // the other AddField, so Incomplete passes over a control that is not required, unless it is a
  // text box.
  if (!replace && !REQFLDQ->count(control)) return;
  (*REQFLDQ)[control] = ReqField{control, cut(withoutAmpersandsAndColons(prompt), 80), cut(message, 80),
                                 cut(tip, 80), cut(fieldName, 40)};
}

void ReqFldClass::RemoveField(int32_t control) {
  if (!ready()) return;
  REQFLDQ->erase(control);
}

void ReqFldClass::Kill() {
  REQFLDQ.reset();
  REQFLDTEXTQ.reset();
}

std::string ReqFldClass::MessageText(int32_t control) const {
  if (REQFLDTEXTQ)
    if (auto it = REQFLDTEXTQ->find(control); it != REQFLDTEXTQ->end()) return it->second.TEXT;
  ReqField f;
  if (REQFLDQ)
    if (auto it = REQFLDQ->find(control); it != REQFLDQ->end()) f = it->second;
  // The tokens are filled in one after another on the same string, so a token inside the prompt,
  // such as "@TIP", is replaced by a later call.
  std::string t = TEXT;
  t = ReplaceToken(t, "@PROMPT", rt::clipView(f.PROMPT));
  t = ReplaceToken(t, "@MSG", rt::clipView(f.MSG));
  t = ReplaceToken(t, "@TIP", rt::clipView(f.TIP));
  t = ReplaceToken(t, "@FIELD", "\"" + std::string(rt::clipView(f.FLDNAME)) + "\"");
  return t;
}

void ReqFldClass::showMessage(int32_t control) const {
  std::string title = TITLE;
  if (REQFLDTEXTQ)
    if (auto it = REQFLDTEXTQ->find(control); it != REQFLDTEXTQ->end()) title = it->second.TITLE;
  ui::MESSAGE(MessageText(control), title, ui::Icon::Exclamation, "&OK");
}

int32_t ReqFldClass::Incomplete(bool visibleOnly) {
  if (!REQFLDQ || !m_window) return 0;
  ui::Window& w = *m_window;
  // Brings the controls' contents into their variables, which the check of a bound control reads
  // below.
  w.update();
  // The map runs by ascending control number, so that order, not the place on the window, decides
  // which empty field is reported first.
  for (const auto& [feq, f] : *REQFLDQ) {
    ui::Control* c = w.control(feq);
    if (!c) continue;
    bool textBox = c->kind() == ui::Kind::Text;
    if (!w.isEnabled(feq) || c->isHidden()) continue;
    if (visibleOnly && !w.isShown(feq)) continue;
    if (!c->isRequired() && !textBox) continue;
    const ui::Binding& use = c->binding();
    std::string contents = use.isBound() ? use.text() : c->screenText();
    // "@d17" becomes "D17", whose first letter selects the test for 0 below. Kinds other than
    // entry and spin get no picture here.
    std::string picture = rt::UPPER(c->kind() == ui::Kind::Entry || c->kind() == ui::Kind::Spin ? c->textProp() : "");
    if (!picture.empty() && picture.front() == '@') picture.erase(0, 1);
    bool filled;
    if (textBox) {
      filled = !onlyBlankLines(contents);
      if (!filled && use.isBound()) {
        // `use` is const, so the variable is cleared through a copy of the binding: a box holding
        // only blank lines ends up truly empty.
        ui::Binding b = use;
        b.setText("");
        w.display(feq);
      }
    } else if (!picture.empty() && (picture.front() == 'N' || picture.front() == 'D' || picture.front() == 'T')) {
      // A number, a date or a time of 0 is none: an emptied time field holds 0, not a blank.
      filled = use.isBound() ? use.number() != 0 : rt::clipView(contents) != "" && contents != "0";
    } else {
      filled = !rt::clipView(contents).empty();
    }
    if (!filled) {
      w.select(feq);
      showMessage(feq);
      return feq;
    }
  }
  return 0;
}

void ReqFldClass::TakeAccepted() {
  if (!REQFLDQ || !m_window) return;
  ui::Window& w = *m_window;
  int feq = ui::ACCEPTED();
  // Nothing is checked here while AcceptAll is set on the window.
  if (!feq || !REQFLDQ->count(feq) || w.propInt(0, ui::Prop::AcceptAll)) return;
  ui::Control* c = w.control(feq);
  if (!c) return;
  std::string screen = c->screenText();
  // Looks at the text on screen alone, so a "0" or a few spaces in an entry pass here and are left
  // to Incomplete.
  if (screen.empty()) {
    w.select(feq);
    showMessage(feq);
  } else if (c->kind() == ui::Kind::Text && onlyBlankLines(screen)) {
    w.setProp(feq, ui::Prop::ScreenText, "");
    if (c->binding().isBound()) {
      ui::Binding b = c->binding();
      b.setText("");
    }
    w.select(feq);
    showMessage(feq);
  }
}

void ReqFldClass::TakeSelected() {
  if (!REQFLDQ || !m_window) return;
  int feq = ui::SELECTED();
  // Only listed fields are marked as touched, as soon as they are selected, and not while
  // AcceptAll is set.
  if (!feq || !REQFLDQ->count(feq) || m_window->propInt(0, ui::Prop::AcceptAll)) return;
  m_window->setProp(feq, ui::Prop::Touched, 1);
}

}  // namespace ov::winclasses
