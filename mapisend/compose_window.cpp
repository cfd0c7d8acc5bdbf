/*
 * Lets the user complete a mail message in a window and hands it back only when it passes the
 * checks. The constructor turns the message's recipients, subject and text into plain strings,
 * Init binds the controls to those strings, and TakeCompleted checks them and writes them back.
 * Until then the caller's message stays as it came, so a cancelled window leaves nothing to undo.
 */
#include "mapisend/compose_window.h"

#include <string>
#include <vector>

#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/prop.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_resize_class.h"

namespace ov::mapisend {
namespace {

// The recipients of one class as one text, "; " between them.
std::string joined(const mapi::MapiMessage& m, uint32_t cls) {
  std::string out;
  for (const mapi::MapiRecipDesc& r : m.recips) {
    if (r.ulRecipClass != cls) continue;
    // The sender puts the whole addressee into the name and leaves the address empty, so the name
    // has to stand in for it.
    const std::string& text = r.lpszAddress.empty() ? r.lpszName : r.lpszAddress;
    out += (out.empty() ? "" : "; ") + text;
  }
  return out;
}

std::string attachmentNames(const mapi::MapiMessage& m) {
  std::string out;
  for (const mapi::MapiFileDesc& f : m.files)
    out += (out.empty() ? "" : "; ") + (f.lpszFileName.empty() ? f.lpszPathName : f.lpszFileName);
  return out;
}

class ComposeWindow : public ui::WindowManager {
 public:
  explicit ComposeWindow(mapi::MapiMessage& message) : WindowManager("ComposeMessage"), m_message(message) {
    // The sender as set up; nothing when no address is set.
    std::vector<mapi::detail::Address> from;
    if (mapi::detail::resolveRecipient(message.originator.lpszName, from)) m_from = message.originator.lpszName;
    m_to = joined(message, mapi::MAPI_TO);
    m_cc = joined(message, mapi::MAPI_CC);
    m_bcc = joined(message, mapi::MAPI_BCC);
    m_subject = message.lpszSubject;
    // The sender puts 2 * files + 1 blanks before the text as places for the attachments, five for
    // two files, hence the files are passed along.
    m_text = mapi::detail::noteTextWithoutPositions(message.lpszNoteText, message.files);
    m_attachments = attachmentNames(message);
  }

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(rt::clipView(m_subject).empty() ? std::string("New Message") : std::string(rt::clipView(m_subject)));
    w.at(-1, -1, 300, 236).resizable().minSize(300, 236);
    w.setProp(0, ui::Prop::Icon, "mail.ico");
    struct Line {
      const char* prompt;
      const char* name;
      const char* label;
      ui::Binding bind;
    };
    const Line lines[] = {{"?Prompt:From", "?From", "From:", ui::Binding(m_from)},
                          {"?Prompt:To", "?To", "&To:", ui::Binding(m_to)},
                          {"?Prompt:Cc", "?Cc", "&Cc:", ui::Binding(m_cc)},
                          {"?Prompt:Bcc", "?Bcc", "&Bcc:", ui::Binding(m_bcc)},
                          {"?Prompt:Subject", "?Subject", "S&ubject:", ui::Binding(m_subject)},
                          {"?Prompt:Attachments", "?Attachments", "Attachments:", ui::Binding(m_attachments)}};
    int y = 6;
    for (const Line& l : lines) {
      w.prompt(l.prompt, l.label).at(6, y + 2, 48, 10);
      ui::Entry& e = w.entry(l.name, "@s255");
      e.at(56, y, 238, 12).use(l.bind);
      // TakeCompleted writes neither of these two back, so typing in them would be lost.
      if (std::string_view(l.name) == "?From" || std::string_view(l.name) == "?Attachments") e.readOnly();
      y += 16;
    }
    // After six lines of 16 from 6, y is 102: the box starts at 104 and is 236 - 102 - 26 = 108
    // high, ending at 212, just above the buttons at 216. Another line in the table shrinks it by
    // 16.
    const int text = w.textBox("?Text").at(6, y + 2, 288, 236 - y - 26).use(m_text).feq();
    OkControl = w.button("?Send", "&Send").setDefault().icon("mail.ico").at(192, 216, 48, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").icon("cancel.ico").at(246, 216, 48, 14).feq();
    Open();
    m_resizer.Init(*this, ui::WindowResizeClass::AppStrategy::Surface);
    m_resizer.SetMinSize(300, 236);
    // These lines grow in width only, which leaves the extra height to the text box.
    for (const Line& l : lines)
      m_resizer.SetStrategy(w.feq(l.name), ui::WindowResizeClass::Horizontal::Resize,
                            ui::WindowResizeClass::Vertical::Lock);
    m_resizer.SetStrategy(text, ui::WindowResizeClass::Horizontal::Resize, ui::WindowResizeClass::Vertical::Resize);
    AddItem(m_resizer);
    w.display();
    // The first thing the message lacks takes the cursor.
    const bool noRecipient = rt::clipView(m_to).empty() && rt::clipView(m_cc).empty() && rt::clipView(m_bcc).empty();
    // With any recipient present the cursor goes to the subject, even one already filled in.
    w.select(w.feq(noRecipient ? "?To" : "?Subject"));
    return ui::Level::Benign;
  }

  // Every refusal returns before the first write to m_message, so the fields are checked
  // completely before any of them is stored.
  ui::Level TakeCompleted() override {
    ui::Window& w = window();
    const struct {
      const char* name;
      std::string text;
    } fields[] = {{"?To", m_to}, {"?Cc", m_cc}, {"?Bcc", m_bcc}};
    bool any = false;
    for (const auto& f : fields) {
      const std::string text(rt::clipView(f.text));
      if (text.empty()) continue;
      std::vector<mapi::detail::Address> found;
      // Only the yes or no counts here; the addresses found are dropped and the text is stored as
      // typed.
      if (!mapi::detail::resolveRecipient(text, found)) {
        (void)ui::MESSAGE("\"" + text + "\" is not an e-mail address.  Enter addresses as name@host or Name <name@host>, "
                          "with ; between them.",
                          "Send Message", ui::Icon::Exclamation);
        w.select(w.feq(f.name));
        return ui::Level::Notify;
      }
      any = true;
    }
    if (!any) {
      (void)ui::MESSAGE("Enter at least one recipient.", "Send Message", ui::Icon::Exclamation);
      w.select(w.feq("?To"));
      return ui::Level::Notify;
    }
    m_message.recips.clear();
    // Each filled field becomes one entry, however many addresses it holds: "a@x; b@y" in To gives
    // a single MAPI_TO recipient with that text.
    for (uint32_t cls : {mapi::MAPI_TO, mapi::MAPI_CC, mapi::MAPI_BCC}) {
      const std::string text(rt::clipView(cls == mapi::MAPI_TO ? m_to : cls == mapi::MAPI_CC ? m_cc : m_bcc));
      if (!text.empty()) m_message.recips.push_back({cls, text, {}});
    }
    m_message.lpszSubject = std::string(rt::clipView(m_subject));
    m_message.lpszNoteText = m_text;
    return WindowManager::TakeCompleted();
  }

 private:
  // Belongs to the caller and must outlive the window.
  mapi::MapiMessage& m_message;
  // The controls are bound to these strings, so the checks read what the user typed from here.
  std::string m_from, m_to, m_cc, m_bcc, m_subject, m_attachments, m_text;
  ui::WindowResizeClass m_resizer;
};

}  // namespace

bool ComposeMessage(mapi::MapiMessage& message) {
  ComposeWindow window(message);
  // Any other way of ending the window counts as cancelled.
  return window.Run() == ui::RequestCompleted;
}

// main calls this only for an attended run, before the message is sent.
void installComposeWindow() { mapi::setComposeDialog(ComposeMessage); }

}  // namespace ov::mapisend
