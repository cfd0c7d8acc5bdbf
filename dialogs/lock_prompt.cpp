/*
 * Decides whether a command guarded by the system lock may go ahead, asking for the password when
 * needed. fPasswordValidation answers yes at once when the lock is off or the session is already
 * unlocked; otherwise it runs the prompt and returns its verdict. The prompt's check box sets the
 * session flag that later calls read, so ticking it spares the user further prompts.
 */
#include "dialogs/lock_prompt.h"

#include <string>

#include "datalib/startup.h"
#include "dialogs/settings_keys.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_position.h"
#include "scheduler/program_body.h"
#include "scheduler/tick.h"

namespace ov::dialogs {

namespace {

class PasswordPrompt : public ui::WindowManager {
 public:
  PasswordPrompt() : ui::WindowManager("fPasswordValidation") {}

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle("Password Required");
    w.at(-1, -1, 170, 70);
    w.prompt("?Prompt:Password", "Enter the system password:").at(8, 8, 150, 10);
    // The entry's picture takes its length from LockPassword, so the screen and the field stay in
    // step if that size changes.
    m_passwordFeq = w.entry("?Password", "@s" + std::to_string(LockPassword::size())).password().at(8, 20, 154, 12).use(m_password).feq();
    w.check("?Unlock", "Unlock system for session").at(8, 36, 150, 10).tip("Unlock system for session").use(m_unlock);
    OkControl = w.button("?OK", "&OK").setDefault().at(62, 52, 48, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(114, 52, 48, 14).feq();
    Open();
    m_position.Init(*this, files::globalIni());
    return ui::Level::Benign;
  }

  // A wrong password is refused with a message and the window stays open with the entry emptied,
  // so that the user types it again; Cancel or closing the window refuses and the caller's command
  // is not carried out.
  ui::Level TakeCompleted() override {
    if (!systemPasswordMatches(m_password.view(), scheduler::startupSettings().systemPassword)) {
      (void)ui::MESSAGE("The password you have entered is incorrect.", "Access Denied", ui::Icon::Hand);
      m_password.clear();
      window().display(m_passwordFeq);
      window().select(m_passwordFeq);
      return ui::Level::Notify;
    }
    // Set only after a match, so every other way out of the window leaves accepted() false.
    m_accepted = true;
    scheduler::tickState().unlocked = m_unlock != 0;
    SetResponse(ui::RequestCompleted);
    return ui::Level::Notify;
  }

  bool accepted() const { return m_accepted; }

 private:
  LockPassword m_password;
  int m_passwordFeq = 0;
  uint8_t m_unlock = 0;
  bool m_accepted = false;
  ui::WindowPositionKeeper m_position;
};

}  // namespace

bool systemPasswordMatches(std::string_view entry, std::string_view stored) {
  // Trailing blanks are dropped on both sides, as fixed-length fields may be padded: "abc  "
  // matches "abc", but "ABC" does not.
  return rt::CLIP(entry) == rt::CLIP(stored);
}

bool fPasswordValidation() {
  if (!scheduler::startupSettings().systemLock || scheduler::tickState().unlocked) return true;
  PasswordPrompt prompt;
  (void)prompt.Run();
  return prompt.accepted();
}

}  // namespace ov::dialogs
