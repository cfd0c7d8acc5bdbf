/*
 * Shows the question windows of a template copy and runs the copy under its progress window.
 * CopyTemplateWithProgress hands AskTokenInWindow to a TemplateCopier, whose begin calls it back
 * for the questions it has to ask; each call opens a TokenQuestionWindow laid out for that kind of
 * question. The window edits its own copy of the answer, and the caller's string changes only
 * after OK. Once begin succeeds, the steps run under the progress window, and finish must follow
 * them to commit or undo.
 */
#include "editors/template_token_windows.h"

#include <algorithm>
#include <span>

#include "datalib/globals.h"
#include "datalib/startup.h"
#include "editors/script_catalogue.h"
#include "editors/script_items.h"
#include "editors/step_progress.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/others_change.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_position.h"
#include "scheduler/keystrokes.h"

namespace ov::editors {
namespace {

// Makes the single string a drop list takes, with '|' between the choices: {"A", "B"} becomes
// "A|B".
std::string joined(std::span<const std::string_view> items) {
  std::string out;
  for (std::string_view s : items) {
    if (!out.empty()) out += '|';
    out += s;
  }
  return out;
}

const char* procedureOf(TokenQuestion kind) {
  switch (kind) {
    case TokenQuestion::File: return "TemplateTokenAskFile";
    case TokenQuestion::Window: return "TemplateTokenAskWindow";
    case TokenQuestion::Text: break;
  }
  return "TemplateTokenAskText";
}

class TokenQuestionWindow : public ui::WindowManager {
 public:
  TokenQuestionWindow(TokenQuestion kind, std::string_view line, std::string answer)
      : ui::WindowManager(procedureOf(kind)), m_kind(kind), m_line(line), m_answer(std::move(answer)) {}

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle("More Information Required");
    w.setProp(0, ui::Prop::Icon, m_kind == TokenQuestion::Text ? "keydown.ico" : "taskdoc.ico");
    // The OK and Cancel buttons are placed at height - 20, so the height must leave room for the
    // controls above them. For a window title the seven explanation lines run from 38 to 38 + 7 *
    // 10 = 108, and the buttons start at 110.
    const int height = m_kind == TokenQuestion::File ? 70 : m_kind == TokenQuestion::Window ? 130 : 110;
    w.at(-1, -1, 300, height);
    w.string("?PromptLine", m_line).at(8, 8, 284, 10);
    if (m_kind == TokenQuestion::Window) {
      m_entry = w.combo("?Answer", windowTitles()).at(8, 22, 284, 12).use(m_answer).feq();
      static constexpr const char* kExplanation[] = {
          "Enter the \"title\" of a window.  You can enter the exact title, the",
          "first few unique characters followed by an asterisk, or an asterisk",
          "followed by a phrase to be found anywhere in the window title.",
          "Examples:", "Untitled Document 1 - gedit", "Untitled Document 1 - *", "*gedit"};
      int y = 38;
      for (const char* text : kExplanation) {
        w.string("", text).at(8, y, 284, 10);
        y += 10;
      }
    } else {
      // A file's name picked with "Select File..." goes in whole, as the system takes a path: cut
      // to the box, it named another file, and the field it goes to could take the cut name. The
      // answer is held to that field's room where it is put in.
      const std::string picture = m_kind == TokenQuestion::File ? "@s" + std::to_string(files::kMaxPathBytes) : "@s255";
      m_entry = w.entry("?Answer", picture).at(8, 22, 284, 12).use(m_answer).feq();
    }
    if (m_kind == TokenQuestion::File)
      m_selectFile = w.button("?SelectFile", "Select File...").at(8, 40, 60, 14).feq();
    if (m_kind == TokenQuestion::Text) {
      const int keyGroup = w.group("?KeyCodeGroup", "Key Code").at(8, 38, 140, 40).feq();
      w.dropList("?Modifier", joined(ModifierList())).at(14, 52, 56, 12).use(m_modifier).on(keyGroup);
      w.dropList("?Key", joined(KeyList())).at(74, 52, 36, 12).use(m_key).on(keyGroup);
      m_appendKey = w.button("?AppendKey", "&Append").at(112, 51, 32, 14).on(keyGroup).feq();
      const int valueGroup = w.group("?ValueGroup", "Value").at(152, 38, 140, 40).feq();
      w.dropList("?Reserved", joined(ReservedValueNames(false))).at(158, 52, 90, 12).use(m_reserved).on(valueGroup);
      m_appendValue = w.button("?AppendValue", "A&ppend").at(252, 51, 36, 14).on(valueGroup).feq();
    }
    OkControl = w.button("?OK", "&OK").setDefault().at(196, height - 20, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(247, height - 20, 45, 14).feq();
    Open();
    m_position.Init(*this, files::globalIni(), false);
    AddItem(m_position);
    w.select(m_entry);
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::FIELD();
    ui::Window& w = window();
    if (feq == m_selectFile) {
      (void)Update();
      // The dialog works on a copy, so when it is cancelled the entry keeps the text already
      // typed.
      std::string file = m_answer;
      if (ui::FILEDIALOG("Choose a File", file, "All Files|*.*", ui::FILE_::KeepDir | ui::FILE_::LongName)) {
        m_answer = file;
        w.display(m_entry);
      }
      w.select(m_entry);
      return ui::Level::Notify;
    }
    // Update brings the typed text and the chosen list items into the members first; appending
    // without it would build on the old answer and lose the typing. The entry is then redrawn and
    // selected again, so the user can go on typing.
    if (feq == m_appendKey || feq == m_appendValue) {
      (void)Update();
      m_answer = feq == m_appendKey ? AppendKeyCode(m_answer, m_modifier, m_key) : AppendValueName(m_answer, m_reserved);
      w.display(m_entry);
      w.select(m_entry);
      return ui::Level::Notify;
    }
    if (feq == OkControl) {
      (void)Update();
      // Set nowhere else, so Cancel and closing the window both leave ok() false.
      m_ok = true;
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  bool ok() const { return m_ok; }
  const std::string& answer() const { return m_answer; }

 private:
  static std::string windowTitles() {
    // The list must be filled before WindowTitleChoices reads it. This runs once, while the
    // controls are made, so windows opened later do not appear in the combo.
    scheduler::ListTopWindows();
    return WindowTitleChoices(scheduler::TopWindowList);
  }

  TokenQuestion m_kind;
  std::string m_line, m_answer, m_modifier, m_key, m_reserved;
  ui::WindowPositionKeeper m_position;
  // A control that the kind of question does not make keeps the number 0.
  int m_entry = 0, m_selectFile = 0, m_appendKey = 0, m_appendValue = 0;
  bool m_ok = false;
};

}  // namespace

// The window gets a copy, so `answer` still holds the earlier text when this returns false.
bool AskTokenInWindow(TokenQuestion kind, std::string_view promptLine, std::string& answer) {
  TokenQuestionWindow window(kind, promptLine, answer);
  (void)window.Run();
  if (!window.ok()) return false;
  answer = rt::CLIP(window.answer());
  return true;
}

int CopyTemplateWithProgress(int32_t templateId, int32_t task, std::string_view errorTitle) {
  // Asked before the questions: refused by another window's change of many records after them,
  // the answers would be lost.
  if (ui::refuseStoreWhileOthersChangeOpen()) return 0;
  TemplateCopier copier;
  std::string problem;
  if (copier.begin(templateId, task, AskTokenInWindow, &problem) == rt::Err::None) {
    // begin has already asked every question, so no question interrupts the progress window.
    // finish is called after a stop too, and commits the items added until then.
    RunStepsWithProgress(copier, "Importing Template", "CopyScriptTemplateToScript");
    (void)copier.finish(&problem);
  }
  if (!problem.empty()) ui::MESSAGE(problem, errorTitle, ui::Icon::Exclamation);
  // The count is 0 after a failed begin, and finish sets it back to 0 when it undoes the copy, so
  // the caller is told only of items that were stored.
  return copier.added();
}

}  // namespace ov::editors
