/*
 * Shows a task's script as one editable text and turns the edited text back into script items,
 * with a second window that builds key codes, value names and commands on the clipboard. Each
 * window fills its member strings in Init, binds the controls to them and acts on button presses
 * in TakeAccepted. The two share no variables: the reference window opens over the text window and
 * hands its result over through the clipboard alone. The script items are written at OK only, so
 * the task record must be in SCH before the text window opens.
 */
#include "editors/script_text_windows.h"

#include <string>
#include <vector>

#include "datalib/files.h"
#include "datalib/records.h"
#include "datalib/startup.h"
#include "editors/script_catalogue.h"
#include "editors/script_items.h"
#include "editors/script_text.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/others_change.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "winclasses/record_window.h"

namespace ov::editors {

using rt::Err;

namespace {

// Must agree with the "@s1024" picture of the "?Clipboard" entry; change both together.
constexpr size_t kClipboardSize = 1024;

// Holds the text in m_text from Init to OK. Until TextToScript runs, nothing done here touches the
// stored items.
class EditAsTextWindow : public winclasses::RecordWindow {
 public:
  EditAsTextWindow() : RecordWindow("Script:EditAsText") { Answers = false; }

  ui::Level Init() override {
    // Taken once at opening, so that OK writes to the task the text was read from, whatever record
    // SCH holds by then.
    m_task = files::SCH.ID;
    std::string problem;
    std::vector<std::string> unshown;
    if (ScriptToText(m_task, m_text, &problem, &unshown) != Err::None && !problem.empty())
      ui::MESSAGE(problem, "Edit As Text", ui::Icon::Exclamation);
    // Steps whose action the text has no line for would be gone after OK: the user is told first.
    if (!unshown.empty())
      ui::MESSAGE(std::to_string(unshown.size()) + " step(s) of this script have an action the text cannot show (\"" +
                      unshown.front() + "\"). OK would remove them; Cancel keeps the script as it is.",
                  "Edit As Text", ui::Icon::Exclamation);
    ui::Window& w = Place(360, 220, 328, 188);
    w.setTitle("Scripting:  Edit As Text");
    m_box = w.textBox("?Text").at(4, 4, 352, 190).use(m_text).feq();
    m_search = w.button("?SearchReplace", "Search/&Replace").at(4, 200, 60, 14).feq();
    m_reference = w.button("?Reference", "Reference/Commands").at(66, 200, 70, 14).feq();
    m_copy = w.button("?CopyClipboard", "Copy to Clipboard").at(138, 200, 64, 14).feq();
    m_paste = w.button("?ReplaceClipboard", "Replace with Clipboard").at(204, 200, 60, 14).feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(266, 200, 44, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(312, 200, 44, 14).feq();
    return OpenInPlace();
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    // In the accept-all pass a control goes straight to the base class, before any button action
    // below is considered.
    if (isAcceptAllPass()) return ui::WindowManager::TakeAccepted();
    ui::Window& w = window();
    const bool taken = TakeUpdatingButton(feq, {
        {m_search, [&w] { w.display(); }},
        {m_reference, [&w] {
           Script_Text_Reference();
           w.display();
         }},
        {m_copy, [this] { ui::SETCLIPBOARD(std::string(rt::clipView(m_text))); }},
    });
    if (taken) return ui::Level::Notify;
    if (feq == m_paste) {
      // Replaces the whole text, including anything typed in the box; the stored items stay as
      // they are until OK.
      m_text = ui::CLIPBOARD();
      w.display(m_box);
      w.select(m_box);
      return ui::Level::Notify;
    }
    if (feq == OkControl) {
      // Brings what is in the box into m_text first, as TextToScript reads the variable and not
      // the control.
      Update();
      // Refused by the transaction another window holds, the text would be lost with this window.
      if (ui::refuseStoreWhileOthersChangeOpen()) return ui::Level::Notify;
      ScriptTextProblem problem;
      if (TextToScript(m_task, m_text, &problem) != Err::None) {
        // The script is unchanged.
        std::string text = problem.message;
        if (problem.line > 0) text = "Line " + std::to_string(problem.line) + ": " + text;
        ui::MESSAGE(text, "Edit As Text", ui::Icon::Exclamation);
        if (problem.line > 0) return ui::Level::Notify;  // the text stays open to be put right
      }
      // Reached after success, and also after a problem that names no line: its message has been
      // shown and the window completes with the script as it was.
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

 private:
  int32_t m_task = 0;
  std::string m_text;
  int m_box = 0, m_search = 0, m_reference = 0, m_copy = 0, m_paste = 0;
};

// Works on a copy of the clipboard in m_clip; the clipboard itself is written at Close only.
class TextReferenceWindow : public winclasses::RecordWindow {
 public:
  TextReferenceWindow() : RecordWindow("Script:Text:Reference") { Answers = false; }

  ui::Level Init() override {
    // A clipboard text longer than the field is not taken in cut: the field starts empty, and
    // the clipboard keeps its text unless a command is built here.
    const std::string clipboard = ui::CLIPBOARD();
    // Exactly 1024 bytes are still taken; 1025 leave the field empty.
    const bool tooLong = clipboard.size() > kClipboardSize;
    m_clip = tooLong ? std::string() : clipboard;
    // The starting text, which Close compares with. For an overlong clipboard both strings are
    // empty, so closing without building anything leaves the clipboard alone.
    m_opened = m_clip;
    ui::Window& w = Place(356, 130, 356, 115);
    w.setTitle("Edit Script as Text: Reference");
    w.prompt("?Clipboard:Prompt", "Clipboard:").at(4, 6, 40, 10);
    m_field = w.entry("?Clipboard", "@s1024").at(46, 4, 306, 12).use(m_clip).feq();
    w.group("?KeyGroup", "Key Code").at(4, 22, 150, 36);
    w.dropList("?Modifier", ChoiceList(ModifierList())).at(10, 34, 56, 12).use(m_modifier);
    w.dropList("?Key", ChoiceList(KeyList())).at(70, 34, 40, 12).use(m_key);
    m_appendKey = w.button("?AppendKey", "&Append").at(114, 34, 36, 14).feq();
    w.group("?ValueGroup", "Value").at(160, 22, 130, 36);
    w.dropList("?Value", ChoiceList(ReservedValueNames(false))).at(166, 34, 80, 12).use(m_value);
    m_appendValue = w.button("?AppendValue", "A&ppend").at(250, 34, 36, 14).feq();
    w.group("?CommandGroup", "Commands").at(4, 62, 348, 30);
    w.dropList("?Command", ChoiceList(ScriptCommandTemplates())).at(10, 74, 280, 12).use(m_command);
    m_replace = w.button("?Replace", "Replace").at(294, 74, 50, 14).feq();
    w.string("?Hint", tooLong ? "The clipboard holds more than this field's " + std::to_string(kClipboardSize) +
                                    " bytes: it is kept unless a command is built here."
                              : std::string("Build a command on the clipboard, then press Close."))
        .at(4, 100, 300, 10);
    m_close = w.button("?Close", "Cl&ose").at(306, 110, 46, 14).feq();
    return OpenInPlace();
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (isAcceptAllPass()) return ui::WindowManager::TakeAccepted();
    ui::Window& w = window();
    if (feq == m_appendKey || feq == m_appendValue || feq == m_replace) {
      // Reads the typed text and the chosen list entries before they are combined.
      Update();
      // Built in a separate string so that a result too long can be dropped: with 1020 bytes in
      // m_clip and a result of 1030, the message appears and m_clip keeps its 1020.
      std::string built = m_clip;
      if (feq == m_appendKey) built = AppendKeyCode(m_clip, m_modifier, m_key);
      if (feq == m_appendValue) built = AppendValueName(m_clip, m_value);
      // Unlike the two appends, this discards what the field held.
      if (feq == m_replace) built = m_command;
      // What would not fit the field is not added in part.
      if (built.size() > kClipboardSize)
        ui::MESSAGE("The field is full: it holds " + std::to_string(kClipboardSize) + " bytes.", "Reference",
                    ui::Icon::Exclamation);
      else
        m_clip = std::move(built);
      w.display(m_field);
      w.select(m_field);
      return ui::Level::Notify;
    }
    if (feq == m_close) {
      Update();
      // Compares contents, not edits: "abc" changed and then put back to "abc" writes nothing.
      if (m_clip != m_opened) ui::SETCLIPBOARD(std::string(rt::clipView(m_clip)));
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

 private:
  std::string m_clip, m_opened, m_modifier, m_key, m_value, m_command;
  int m_field = 0, m_appendKey = 0, m_appendValue = 0, m_replace = 0, m_close = 0;
};

}  // namespace

// Returns the window not yet run; the caller owns it and runs it.
std::unique_ptr<ui::WindowManager> makeScriptEditAsText() { return std::make_unique<EditAsTextWindow>(); }

// Returns no outcome, so a caller that shows the script items has to read them again afterwards.
void Script_EditAsText() {
  EditAsTextWindow window;
  (void)window.Run();
}

// Also called from the text window's Reference button, which stays open beneath; the built command
// gets into its text only when the user pastes it or presses "Replace with Clipboard".
void Script_Text_Reference() {
  TextReferenceWindow window;
  (void)window.Run();
}

}  // namespace ov::editors
