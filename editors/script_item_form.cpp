/*
 * Edits one script step in the shared record buffer SCR, on a window with one tab for each kind of
 * action. Init primes or fetches the item, reads the packed values into m_locals and lets
 * SelectActionTab bind the controls of one tab; on OK completeItem packs the values back before
 * the record is written. The picker and the small option windows work on SCR too, so callers save
 * or restore it around them. For a template's item the record lives in OVD, and each write, file
 * dialog and option window has to pass it between OVD and SCR.
 */
#include "editors/script_item_form.h"

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/requests.h"
#include "datalib/script_actions.h"
#include "datalib/script_exchange.h"
#include "datalib/startup.h"
#include "editors/script_catalogue.h"
#include "editors/script_items.h"
#include "editors/style_window_controls.h"
#include "platform/rt/date_time.h"
#include "platform/rt/paths.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/keystrokes.h"
#include "platform/os/input.h"
#include "scheduler/program_windows.h"
#include "scheduler/services.h"
#include "scheduler/task_items.h"
#include "winclasses/colour_tab_class.h"
#include "winclasses/field_room.h"
#include "winclasses/qv_mouse_wheel_class.h"
#include "winclasses/record_window.h"

namespace ov::editors {

namespace act = files::action;
using files::SCH;
using files::SCR;
using rt::Err;

namespace {

constexpr int32_t kSelectedTabColour = 10987431;
// While neither value is set, m_actionState is 0 and the item is still being edited. Cancelled
// makes Init end without a window; completed makes SelectActionTab return at once.
constexpr int kActionCancelled = 2, kActionCompleted = 1;

// The form's items in the template item buffer while the template list is open.
struct TemplateMirror {
  // The copy in and the copy out belong together: an object of this type has to be created before
  // SCR is read and live until the last change to it, because the destructor alone carries the
  // changes back.
  TemplateMirror() {
    if (TemplateModeHere()) SCR = files::OVD;
  }
  ~TemplateMirror() {
    if (TemplateModeHere()) files::OVD = SCR;
  }
};

// An event number of the form's own: CaptureFilter posts it on a right click and TakeEvent answers
// it.
constexpr int kEventCaptureAbandoned = 1024;
constexpr int kMousePanelTimer = 50;  // hundredths of a second

void postToFrame(int event) {
  // The service may be unset, and then the request to hide or show the frame is dropped.
  if (scheduler::services().post) scheduler::services().post(event, scheduler::kFrameThread);
}

// While the mouse is captured, a button let go anywhere ends the capture: the left one takes the
// pointer's place, the right one abandons it.
class CaptureFilter : public QObject {
 public:
  explicit CaptureFilter(int thread) : m_thread(thread) {}
  // Returning true ends the delivery of a mouse button event, so the click that is being recorded
  // never reaches a control of this window. Other events take the normal way.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) return true;
    if (e->type() != QEvent::MouseButtonRelease) return QObject::eventFilter(watched, e);
    const auto* mouse = static_cast<QMouseEvent*>(e);
    // The filter does no more than post. Ending the capture here would destroy the filter while
    // its own method is still running, since releaseCapture deletes it; TakeEvent does that later,
    // on the posted event.
    if (mouse->button() == Qt::LeftButton) {
      postToFrame(kEventShowAfterCapture);
      ui::POST(ui::EVENT::GainFocus, 0, m_thread);
    } else if (mouse->button() == Qt::RightButton) {
      postToFrame(kEventShowAfterCapture);
      ui::POST(kEventCaptureAbandoned, 0, m_thread);
    }
    return true;
  }

 private:
  int m_thread;
};

// Inserts and changes through the file manager, deletes through the relation manager. A form
// opened from the list of a template's items (template mode) edits the item in SCR as ever and
// writes it as a template item: SCR goes into OVD for each write and comes back with what the
// write gave it (its sequence).
class ScriptingUpdateFile : public ui::UpdateFile {
 public:
  explicit ScriptingUpdateFile(bool templates) : m_templates(templates) {}
  Err PrimeRecord(bool keepBuffer) override {
    if (!m_templates) return files::Access_SCRIPTING.PrimeRecord(keepBuffer);
    // The template buffer takes the item first, is primed there and comes back, so the caller
    // finds the primed values in SCR in either mode.
    files::OVD = SCR;
    return back(files::Access_SCRIPTTEMPLATEDETAILS.PrimeRecord(keepBuffer));
  }
  // Each of these three passes two lambdas and write() runs one of them, so a template's item
  // never touches the script file and a script's item never touches the template file.
  Err Insert() override { return write([] { return files::Relate_SCRIPTTEMPLATEDETAILS.Insert(); }, [] { return files::Relate_SCRIPTING.Insert(); }); }
  Err Change() override { return write([] { return files::Relate_SCRIPTTEMPLATEDETAILS.Update(); }, [] { return files::Relate_SCRIPTING.Update(); }); }
  Err Delete() override { return write([] { return files::Relate_SCRIPTTEMPLATEDETAILS.Delete(); }, [] { return files::Relate_SCRIPTING.Delete(); }); }
  void CancelAutoInc() override {
    (void)(m_templates ? files::Access_SCRIPTTEMPLATEDETAILS : files::Access_SCRIPTING).CancelAutoInc();
  }
  void Watch(bool on) override {
    db::File& file = m_templates ? files::SCRIPTTEMPLATEDETAILS : files::SCRIPTING;
    // The item goes into the template buffer before the watch is set or ended; unlike in write(),
    // nothing is copied back.
    if (m_templates) files::OVD = SCR;
    if (on)
      (void)file.watch();
    else
      file.unwatch();
  }

 private:
  Err back(Err err) {
    // The copy is made whatever the error is, so after a failed write SCR holds what the attempt
    // left in the template buffer.
    SCR = files::OVD;
    return err;
  }
  template <class T, class S>
  Err write(T templateWrite, S scriptWrite) {
    // A script item is written straight from SCR. A template's item takes three steps whose order
    // matters: SCR into OVD, the write, OVD into SCR.
    if (!m_templates) return scriptWrite();
    files::OVD = SCR;
    return back(templateWrite());
  }
  bool m_templates;
};

// A control bound to a variable only while its tab shows, so fields that several tabs edit are
// written back from the tab in use alone.
struct TabBinding {
  int feq = 0;
  // What the control edits while its tab shows; showTab gives it an empty binding at other times.
  ui::Binding use;
  int tab = 0;
};

// The form of one script step. What maps directly onto a record field is bound to SCR; values that
// are packed together or mean different things by action sit in m_locals, and check boxes have
// flags of their own. SelectActionTab copies the flags out of m_locals and completeItem copies
// them back, so a new check box needs a line in both.
class UpdateScriptingForm : public winclasses::RecordForm {
 public:
  // The base receives a reference to m_file before that member is constructed, so the base
  // constructor may keep the reference but must not use it.
  UpdateScriptingForm() : RecordForm("UpdateScripting", m_file) { NoAnswer = ui::RequestCancelled; }

  ui::Level Init() override {
    // The order of the steps matters: request, relation, buffer, delete or prime, message, and
    // then the window. The early ends return Notify before build(), so a delete and a cancelled
    // choice never show a window.
    TakeFormRequest(ui::InsertRecord);
    if (!OpenRelations({m_templates ? &files::Relate_SCRIPTTEMPLATEDETAILS : &files::Relate_SCRIPTING}))
      return ui::Level::Fatal;
    if (m_templates) SCR = files::OVD;  // the template's list read the item there
    if (Request == ui::ChangeRecord || Request == ui::DeleteRecord) {
      // The stored item becomes the current record, which the update or delete replaces; the
      // buffer stays as the caller left it.
      const files::ScriptingRec given = SCR;
      // Fetching by key fills the buffer from the stored record, which is why the caller's version
      // was saved above and is put back after a successful fetch.
      if (m_templates) {
        if (files::SCRIPTTEMPLATEDETAILS.get(files::OVD_K_WIZ_ID) == Err::None) files::OVD = given;
      } else if (files::SCRIPTING.get(files::SCR_KeyID) == Err::None) {
        SCR = given;
      }
    }
    if (Request == ui::DeleteRecord) {
      // A delete needs no form: it runs at once, and the caller learns from the response whether
      // it worked.
      Response = m_file.Delete() == Err::None ? ui::RequestCompleted : ui::RequestCancelled;
      return ui::Level::Notify;
    }
    if (Request == ui::InsertRecord) primeNewItem();
    // Set by primeNewItem when the user left the menu or the picker without choosing an action.
    if (m_actionState == kActionCancelled) {
      Response = ui::RequestCancelled;
      return ui::Level::Notify;
    }
    // The message was chosen or edited already: the hidden window completes itself. Viewed, the
    // item shows its message read-only; when that is gone, the window shows the item instead.
    m_completesItself = rt::CLIP(SCR.Action.view()) == act::kSendEmail && chooseMessage();

    build();
    Open();
    // Property 0 addresses the window itself. The press is posted, so it is handled after Init is
    // through: OK when a message is linked, Cancel when chooseMessage left EmailID at 0.
    if (m_completesItself) {
      window().setProp(0, ui::Prop::Hide, 1);
      ui::POST(ui::EVENT::Accepted, SCR.EmailID != 0 ? OkControl : CancelControl);
    }
    FormOpened();
    // The record is put in order first, then read into m_locals, and then the tab is chosen.
    // SelectActionTab takes its check boxes from m_locals, so reading them later would show those
    // of an empty item.
    files::SCRIPT_STANDARDEDITS(SCR);
    m_locals = ReadItemLocals(SCR);
    SelectActionTab();
    (void)scheduler::CheckScheduleLink("script", SCR.ID);
    std::string title = Request == ui::InsertRecord ? "New Script Action" : "Edit Script Action";
    // The first word is replaced: "Edit Script Action" becomes "View Script Action".
    if (ViewOnly()) title = "View" + title.substr(title.find(' '));
    window().setTitle(title);
    m_tabs.Init(kSelectedTabColour, -1, 0, -1, -1, 0, 0);
    m_wheel.Init();
    m_tabs.ColourTabs();
    return ui::Level::Benign;
  }

  // Each button has a branch that follows one pattern: Update() brings the typed values into the
  // variables, the branch changes them, and the window is drawn again. Without the Update() the
  // redraw would put back the values from before the typing.
  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    // While all controls are accepted in one pass, the branches below are skipped, so no dialog
    // opens in the middle of it.
    if (isAcceptAllPass()) return ui::WindowManager::TakeAccepted();
    ui::Window& w = window();
    if (feq == m_changeAction) {
      Update();
      // The new action gives the same fields another meaning, so m_locals is read again. The state
      // goes back to 0 because a completed one would make SelectActionTab do nothing.
      if (UpdateScripting_GetAction()) {
        m_locals = ReadItemLocals(SCR);
        m_actionState = 0;
        SelectActionTab();
      }
      return ui::Level::Notify;
    }
    // The helper returns the old keys with the new code added, and putKeys takes that as a whole
    // or leaves the field alone. The redraw is right in both cases.
    if (feq == m_appendKey) {
      Update();
      (void)putKeys(AppendKeyCode(SCR.Keystrokes.view(), m_modifier, m_key));
      w.display(m_keystrokes);
      w.select(m_keystrokes);
      return ui::Level::Notify;
    }
    if (feq == m_appendValue) {
      Update();
      (void)putKeys(AppendValueName(SCR.Keystrokes.view(), m_keysReserved));
      w.display(m_keystrokes);
      w.select(m_keystrokes);
      return ui::Level::Notify;
    }
    if (feq == m_waitAdvanced || feq == m_ifWinAdvanced || feq == m_focusAdvanced) {
      Update();
      // Each of the three tabs keeps its window pattern in another field, so the button decides
      // which one is read. A blank pattern gives target 0, and the picker then offers no texts.
      const std::string pattern = rt::CLIP(feq == m_waitAdvanced  ? SCR.WaitForWindow.view()
                                          : feq == m_focusAdvanced ? SCR.FocusOnWindow.view()
                                                                   : SCR.WindowTitleToCheckFor.view());
      m_target = pattern.empty() ? 0 : scheduler::FindWindowByPattern(pattern, "");
      // Set Focus keeps its window in FocusOnWindow, so its containing text goes into
      // WaitForWindow. Wait and If Window do it the other way round, hence the two pickers.
      if (feq == m_focusAdvanced)
        (void)runChildPicker(true);
      else
        (void)runChildPicker(false);
      ShowContainingTexts();
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_waitSeconds || feq == m_waitWindow) {
      Update();
      ShowWaitCombination();
      return ui::Level::Notify;
    }
    if (feq == m_setType || feq == m_setReserved || feq == m_setName || feq == m_setValue || feq == m_iniFile ||
        feq == m_iniSection) {
      Update();
      // The typed name and the reserved name edit the same value. SCR.Path is the one that is
      // stored, so a choice from the list is copied into it and a typed name is copied to the
      // list.
      if (feq == m_setReserved) SCR.Path = m_setReservedName;
      if (feq == m_setName) m_setReservedName = rt::CLIP(SCR.Path.view());
      ShowSetValuePreview();
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_newer || feq == m_rename) {
      Update();
      // The two checks exclude each other because Copy stores them in one field, as "/D" or "/R".
      // The one just ticked wins and clears the other.
      if (feq == m_newer && m_newerFlag) m_renameFlag = 0;
      if (feq == m_rename && m_renameFlag) m_newerFlag = 0;
      w.display(m_newer);
      w.display(m_rename);
      return ui::Level::Notify;
    }
    // These three choices decide which controls of their tab are shown, so each runs the method
    // that lays out its tab.
    const bool taken = TakeUpdatingButton(feq, {
        {m_fileAction, [this] { ShowFileActionRows(); }},
        {m_system, [this] { ShowSystemControls(); }},
        {m_loopType, [this, &w] {
           ShowLoopControls();
           w.display();
         }},
    });
    if (taken) return ui::Level::Notify;
    // A path chosen in a dialog goes into its field whole or not at all: past the field's room the
    // box says so and the field keeps what it held.
    if (feq == m_ifFileBrowse || feq == m_fileRow1Browse || feq == m_loopBrowse) {
      Update();
      std::string file = SCR.Command.str();
      const char* title = feq == m_ifFileBrowse ? "Select file to check for" : feq == m_loopBrowse ? "Select a file" : "Select file";
      const std::string field = feq == m_fileRow1Browse ? promptName(m_fileRow1Prompt) : std::string("File");
      if (ui::FILEDIALOG(title, file, "All Files|*.*", ui::FILE_::KeepDir | ui::FILE_::LongName) &&
          winclasses::fitsField(field, SCR.Command.size(), file))
        SCR.Command = file;
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_fileRow2Browse) {
      Update();
      std::string file = SCR.Path.str();
      if (ui::FILEDIALOG("Select file", file, "All Files|*.*", ui::FILE_::KeepDir | ui::FILE_::LongName) &&
          winclasses::fitsField(promptName(m_fileRow2Prompt), SCR.Path.size(), file))
        SCR.Path = file;
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_scriptBrowse) {
      Update();
      std::string file = SCR.Command.str();
      if (ui::FILEDIALOG("Select file", file, "Script Files|*.ovs", ui::FILE_::KeepDir | ui::FILE_::LongName) &&
          winclasses::fitsField("Script file", SCR.Command.size(), file))
        SCR.Command = file;
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_fileRow3Browse || feq == m_attachBrowse || feq == m_folderBrowse) {
      Update();
      // A reference to the value that belongs to the button. The dialog works on a copy, so a
      // cancelled choice or a folder that is too long leaves the value as it was.
      std::string& target = feq == m_fileRow3Browse ? m_locals.fileThird
                            : feq == m_attachBrowse ? m_locals.attachmentsFolder
                                                    : m_locals.messageFolder;
      const std::string field = feq == m_fileRow3Browse ? promptName(m_fileRow3Prompt)
                                : feq == m_attachBrowse ? std::string("Attachments folder")
                                                        : std::string("Message folder");
      std::string folder = target;
      if (ui::FILEDIALOG("Select Folder", folder, {}, ui::FILE_::Directory) &&
          winclasses::fitsField(field, kItemFieldRoom, folder, "the chosen folder"))
        target = folder;
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_startBrowse || feq == m_closeBrowse) {
      Update();
      // SelectProgramFile starts by loading SCR from the template buffer. Without this copy it
      // would load the older item and lose what was typed on the form.
      if (m_templates) files::OVD = SCR;  // the file dialog works on the template item
      SelectProgramFile();
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_startAdvanced) {
      Update();
      SCR.DDEApplicationName.data()[0] = m_startWait ? '1' : '0';  // the check and the options share it
      if (m_templates) files::OVD = SCR;  // the options work on the template item
      (void)UpdateScripting_StartProgram_Advanced();
      // The options window may have changed the wait character, so both copies of it are
      // refreshed. Otherwise completeItem would write the old check back over the new choice.
      m_locals.waitForProgram = SCR.DDEApplicationName.view()[0] == '1';
      m_startWait = m_locals.waitForProgram ? 1 : 0;
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_selectMessage || feq == m_newMessage) {
      Update();
      files::GLOBALREQUEST = feq == m_selectMessage ? ui::SelectRecord : ui::InsertRecord;
      // The called window may use the SCR buffer for its own work, so the item is put back before
      // the chosen message is taken into it.
      const files::ScriptingRec saved = SCR;
      const int response = scheduler::callProgramWindow(feq == m_selectMessage ? "BrowseMessages" : "UpdateMessages");
      SCR = saved;
      if (response == ui::RequestCompleted) takeMessage();
      showMessageFields();
      return ui::Level::Notify;
    }
    if (feq == m_contact) {
      Update();
      files::GLOBALREQUEST = ui::SelectRecord;
      const files::ScriptingRec saved = SCR;
      const int response = scheduler::callProgramWindow("BrowseContacts");
      SCR = saved;
      // A client number of 0 or less counts as no contact, even after a completed selection.
      if (response == ui::RequestCompleted && files::C_.ClientID > 0) {
        std::string text = m_locals.messageText;
        // Leading blanks go first, and a message of nothing but blanks becomes empty. With client
        // 12, "  Call" becomes "Call [CONTACT 12]".
        text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
        text += " [CONTACT " + std::to_string(files::C_.ClientID) + "]";
        // The message keeps what it held when the contact does not fit beside it.
        if (!messageFits(text, kMessageTextRoom, "message")) text = m_locals.messageText;
        m_locals.messageText = text;
      }
      w.display();
      return ui::Level::Notify;
    }
    if (feq == m_abbreviations) {
      (void)scheduler::callProgramWindow("ViewAscii:ScriptKeys");
      return ui::Level::Notify;
    }
    // One button both starts and ends the capture, depending on m_capturing.
    if (feq == m_watch) {
      Update();
      if (m_capturing)
        EndMouseCapture();
      else
        BeginMouseCapture();
      return ui::Level::Notify;
    }
    if (feq == m_ifVarReserved || feq == m_loopReserved) {
      Update();
      // The menu counts from 1 and the list from 0, so choice 1 takes names[0], "TODAY". A result
      // of 0 or less means nothing was chosen, and the typed name stays.
      const auto names = ReservedValueNames(false);
      const int n = ui::POPUP(ChoiceList(names));
      if (n > 0) SCR.Command = names[n - 1];
      w.display();
      return ui::Level::Notify;
    }
    // OK checks the required fields of the action's own tab.
    if (feq == OkControl && !ViewOnly()) {
      // The check for required fields looks at what was typed just now, so the controls are read
      // first. An incomplete item keeps the window open.
      Update();
      if (Required.Incomplete(true)) return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  ui::Level TakeEvent() override {
    const int event = ui::EVENT();
    // A focus event without a field during a capture is the left click posted by CaptureFilter.
    // m_capturing is still set at this point, so EndMouseCapture adds the pointer's place to the
    // keys.
    if (event == ui::EVENT::GainFocus && ui::FIELD() == 0 && m_capturing) {
      scheduler::ListTopWindows();
      EndMouseCapture();
    } else if (event == kEventCaptureAbandoned && m_capturing) {
      // Cleared before the call on purpose: EndMouseCapture then releases the mouse and shows the
      // frame but adds no click.
      m_capturing = false;
      EndMouseCapture();
    } else if (event == ui::EVENT::Timer) {
      ShowMousePanel();
    }
    return ui::WindowManager::TakeEvent();
  }

  ui::Level TakeCompleted() override {
    if (ViewOnly()) {
      // A viewed item (a step of a running script, shown by the script queue's viewer) is written
      // nowhere: the caller takes the buffer back.
      SetResponse(ui::RequestCompleted);
      return ui::Level::Benign;
    }
    // completeItem packs the values into SCR, so it has to come before the base class writes the
    // record. When it refuses, the window stays open and nothing has been written.
    if ((Request == ui::InsertRecord || Request == ui::ChangeRecord) && !completeItem()) return ui::Level::Notify;
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    // The hidden window of a Send Email item cannot be corrected: when its write failed (the file
    // said why), it closes cancelled rather than stay open unseen, holding its caller.
    if (m_completesItself && Response != ui::RequestCompleted) SetResponse(ui::RequestCancelled);
    return rv;
  }

  // The window drop lists offer the titles of the windows open now as they gain the focus.
  ui::Level TakeSelected() override {
    const int feq = ui::FIELD();
    if ((feq == m_waitWindow || feq == m_focusWindow || feq == m_ifWinWindow) && !ViewOnly()) {
      scheduler::ListTopWindows();
      // The list is built anew at each entry of the field, so windows opened since the form
      // started are offered too. The cast is tested because the control may not be a drop list.
      if (auto* combo = window().as<ui::ListChoice>(feq)) combo->from(WindowTitleChoices(scheduler::TopWindowList));
    }
    return ui::WindowManager::TakeSelected();
  }

  ui::Level TakeNewSelection() override {
    // In a viewed item, a selection on the tab sheet moves the focus on to Cancel.
    if (ui::FIELD() == m_sheet && ViewOnly()) window().select(CancelControl);
    if (ui::FIELD() == m_sheet) m_tabs.ColourTabs();
    return ui::WindowManager::TakeNewSelection();
  }

  void KillParts() override {
    // A window closed during a capture has to let go of the mouse, or clicks would go on being
    // sent to it.
    releaseCapture();
    m_tabs.Kill();
    m_wheel.Kill();
  }

 private:
  // ---- priming --------------------------------------------------------------------------------

  void primeNewItem() {
    // An item that arrives with an action and an owner is a copy to be stored as new: it keeps its
    // values and no picker opens. The owner mark -1 overrides this and asks for the quick menu.
    if (!SCR.Action.isBlank() && NewScriptItemOwner != -1 && SCR.ID != 0) return;  // a copy
    SCR.ID = m_templates ? files::OVT.WIZ_ID : SCH.ID;
    SCR.Action = act::kSendKeys;
    // The primed text is turned into the form's own word "Exists" when an If tab opens.
    SCR.WindowExistance = "Window Exists";
    SCR.IfTimeElapsed = "Greater than";
    // The limit starts at one day: 24 x 60 x 60 = 86400 seconds.
    SCR.TimeElapsed = 86400;
    if (NewScriptItemOwner == -1) {
      // The mark is used up at once, so it cannot turn the next new item into a quick one. This
      // happens before the menu opens and therefore holds for a cancelled menu too.
      NewScriptItemOwner = 0;
      const int n = ui::POPUP(QuickActionMenu());
      if (n <= 0) {
        m_actionState = kActionCancelled;
        return;
      }
      // The menu gives a label and not a stored action; ConvertPickedAction turns it into the
      // action with its first values, as the picker window does for its own labels.
      SCR.Action = QuickActionLabel(n);
      ConvertPickedAction(SCR);
    } else if (!UpdateScripting_GetAction()) {
      m_actionState = kActionCancelled;
    }
  }

  // A Send Email item: the linked message is edited (viewed, when the item is), or one is chosen.
  // False when nothing was shown: a viewed item whose message is gone.
  bool chooseMessage() {
    // The message windows run between here and the end, and SCR is a shared buffer, so the item is
    // put back after each of them.
    const files::ScriptingRec saved = SCR;
    if (Request == ui::ChangeRecord && SCR.EmailID != 0) {
      (void)files::Access_MESSAGES.Open();
      // Lookup by key: clear the record, set the key field, then fetch. A message that is gone
      // leaves found false, and an item that can be changed goes on to the choice of another one.
      files::MESSAGES.clear();
      files::M_.EmailID = SCR.EmailID;
      const bool found = files::MESSAGES.get(files::M_KeyEmailID) == Err::None;
      (void)files::Access_MESSAGES.Close();
      if (found) {
        files::GLOBALREQUEST = ViewOnly() ? ui::ViewRecord : ui::ChangeRecord;
        (void)scheduler::callProgramWindow("UpdateMessages");
        SCR = saved;
        return true;
      }
    }
    if (ViewOnly()) return false;  // a view links no other message
    files::GLOBALREQUEST = ui::SelectRecord;
    const int response = scheduler::callProgramWindow("BrowseMessages");
    SCR = saved;
    // The link is cleared before the answer is looked at, so a cancelled choice leaves EmailID at
    // 0, and Init then closes the hidden window with Cancel.
    SCR.EmailID = 0;
    if (response == ui::RequestCompleted) takeMessage();
    return true;
  }

  // Expects the chosen message in the buffer M_, so it has to run before anything else reads a
  // message. The item also keeps a readable name for it: subject "Report" to "Office" gives
  // "Report - Office".
  void takeMessage() {
    SCR.EmailID = files::M_.EmailID;
    SCR.WindowTitleToCheckFor = rt::CLIP(files::M_.Subject.view()) + " - " + rt::CLIP(files::M_.EmailTo.view());
  }

  void showMessageFields() {
    // Cleared first, so an item without a message, or with one that is gone, shows empty boxes and
    // not those of the message before.
    m_mailTo.clear();
    m_mailSubject.clear();
    if (SCR.EmailID != 0 && files::Access_MESSAGES.Open() == Err::None) {
      // The lookup overwrites the shared message buffer, so its content is saved and put back for
      // whoever else is using it.
      const files::MessageRec saved = files::M_;
      files::MESSAGES.clear();
      files::M_.EmailID = SCR.EmailID;
      if (files::MESSAGES.get(files::M_KeyEmailID) == Err::None) {
        m_mailTo = rt::CLIP(files::M_.EmailTo.view());
        m_mailSubject = rt::CLIP(files::M_.Subject.view());
      }
      files::M_ = saved;
      (void)files::Access_MESSAGES.Close();
    }
    if (window().isOpen()) window().display();
  }

  // ---- OK ---------------------------------------------------------------------------------------

  // The folders of the third file row and of Get E-mail are kept in fields of this room.
  static constexpr size_t kItemFieldRoom = decltype(files::ScriptingRec::DDEApplicationName)::size();
  // One constant limits folders that end up in two different fields: the third row and the
  // attachments in one, the message folder in the other. Should the sizes ever differ, the build
  // stops here.
  static_assert(kItemFieldRoom == decltype(files::ScriptingRec::DDEApplicationTopic)::size());

  // Keys added to the step's keys (a key code, a value's name, a mouse click) go in whole or not
  // at all: past the field's room the box says so, and the keys stay as they were (a token cut
  // in two would be typed as letters).
  static bool putKeys(const std::string& keys) {
    // On a refusal fitsField has told the user already; the false result tells the caller that the
    // keys are unchanged.
    if (!winclasses::fitsField("Key(s) to press", SCR.Keystrokes.size(), keys, "the keys with the one added"))
      return false;
    SCR.Keystrokes = keys;
    return true;
  }

  // A row's field as its prompt names it now ("&From:" is "From").
  std::string promptName(int prompt) {
    // ShowFileActionRows renames the prompts for each sub-action, so the name is read from the
    // window each time: "FTP &Host:" gives "FTP Host".
    std::string name;
    for (char c : window().prop(prompt, ui::Prop::Text))
      if (c != '&') name += c;
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return name;
  }

  // Whether a Display Message step's `what` ("title", "message") fits the `room` bytes that store
  // it; else the user is told, and it stays as typed.
  static bool messageFits(const std::string& text, size_t room, std::string_view what) {
    // size() counts bytes, as the stored field does. In UTF-8 a letter such as "é" takes two, so a
    // text can be too long although it has fewer letters than the room.
    if (text.size() <= room) return true;
    // The extra explanation about other letters is added just when the text has some; for plain
    // text, bytes and characters are the same number.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    ui::MESSAGE("The " + std::string(what) + " holds " + std::to_string(room) + " characters" +
                    (plain ? std::string() : std::string(" of A to Z; a letter beyond them takes two or more")) +
                    ". This one needs " + std::to_string(text.size()) + ".",
                "Display Message", ui::Icon::Exclamation);
    return false;
  }

  // False when the item must not be stored (the window stays open).
  bool completeItem() {
    // The check boxes edit flags and not m_locals, so they are collected here. Flags of other
    // actions do no harm, since WriteItemLocals stores those of the item's own action alone.
    m_locals.waitForProgram = m_startWait != 0;
    m_locals.windowsDialog = m_msgDialog != 0;
    m_locals.includeFolders = m_includeFlag != 0;
    m_locals.newerFiles = m_newerFlag != 0;
    m_locals.renameFiles = m_renameFlag != 0;
    m_locals.deleteAfterRetrieving = m_deleteFlag != 0;
    // This has to come before WriteItemLocals: the record is still untouched when the item is
    // refused, and the user can shorten the text.
    if (rt::CLIP(SCR.Action.view()) == files::action::kDisplayMessage &&
        (!messageFits(m_locals.messageTitle, kMessageTitleRoom, "title") ||
         !messageFits(m_locals.messageText, kMessageTextRoom, "message")))
      return false;  // nothing is stored cut
    WriteItemLocals(m_locals, SCR);
    if (rt::CLIP(SCR.Action.view()) == "Other") {
      // "Other" is just what SelectActionTab puts into the record for display. The real name waits
      // in m_otherAction and goes back before the item is stored.
      if (m_otherAction == "Other" || m_otherAction.empty()) {
        // An item without a real action would be stored unusable: the user chooses one first.
        ui::MESSAGE("\"Other\" script item not recorded correctly.  Re-enter.", "Error");
        return false;
      }
      SCR.Action = m_otherAction;
    }
    m_actionState = kActionCompleted;
    SCR.NetworkUser = files::APP.USERID.view();
    SCR.LastChangeDate = rt::TODAY();
    SCR.LastChangeTime = rt::CLOCK();
    // Set once: an item that already has an original owner keeps it when it is changed later.
    if (SCR.OriginalID == 0) SCR.OriginalID = SCR.ID;
    return true;
  }

  // ---- the window -------------------------------------------------------------------------------

  int bind(ui::Control& c, ui::Binding use, int tab) {
    // The variable is only noted here. The control gets it from showTab when its tab is the one in
    // use, so a control added without bind() would stay attached on every tab.
    m_bindings.push_back({c.feq(), use, tab});
    return c.feq();
  }

  int addTab(std::string_view name, std::string_view caption) {
    // The short name is the link to the catalogue: ActionTab answers such a name and tabFeq turns
    // it into this control. A tab name added there needs an addTab call here.
    const int tab = window().tab(std::string("?Tab:") + std::string(name), caption, m_sheet).feq();
    m_tabFeqs.emplace_back(std::string(name), tab);
    return tab;
  }

  void build() {
    ui::Window& w = Place(340, 300, 340, 300);
    // A first title only; Init sets the real one after the window is open.
    w.setTitle("Update the Scripting File");
    w.prompt("?SCR:Action:Prompt", "Action:").at(6, 6, 30, 10);
    w.entry("?SCR:Action", "@s27").at(40, 4, 120, 12).readOnly().use(SCR.Action);
    m_changeAction = w.button("?ChangeAction", "Change Action").at(166, 4, 60, 14).feq();
    w.textBox("?HelpText").at(6, 20, 328, 40).readOnly().use(m_help);
    m_sheet = w.sheet("?Sheet").at(4, 64, 332, 160).feq();

    // Keys
    int t = addTab("Keys", "Keys");
    w.prompt("?Keys:Prompt", "&Key(s) to press:").at(10, 82, 80, 10).on(t);
    m_keystrokes = bind(w.entry("?SCR:Keystrokes", "@s255").at(90, 80, 236, 12).required().on(t), SCR.Keystrokes, t);
    const int keyGroup = w.group("?KeyCodeGroup", "Key Code").at(10, 98, 150, 40).on(t).feq();
    // The modifier and the key are chosen here but stored nowhere by themselves; the Append button
    // joins them to the keys.
    bind(w.dropList("?Modifier", ChoiceList(ModifierList())).at(16, 110, 60, 12).on(keyGroup), m_modifier, t);
    bind(w.dropList("?Key", ChoiceList(KeyList())).at(80, 110, 40, 12).on(keyGroup), m_key, t);
    m_appendKey = w.button("?AppendKey", "Append").tip("Append to keystrokes").at(124, 110, 32, 14).on(keyGroup).feq();
    const int valueGroup = w.group("?ValueGroup", "Value").at(166, 98, 160, 40).on(t).feq();
    bind(w.dropList("?KeysReserved", ChoiceList(ReservedValueNames(true))).at(172, 110, 80, 12).on(valueGroup),
         m_keysReserved, t);
    m_appendValue = w.button("?AppendValue", "A&ppend").at(256, 110, 36, 14).on(valueGroup).feq();
    m_abbreviations = w.button("?Abbreviations", "Abbreviation List").at(10, 144, 70, 14).on(t).feq();
    m_watch = w.button("?WatchMouse", "Wa&tch Mouse").tip("Record a mouse click").at(84, 144, 60, 14).on(t).feq();

    // Wait
    t = addTab("Wait", "Wait");
    w.prompt("?Wait:Seconds:Prompt", "Wait &seconds:").at(10, 82, 70, 10).on(t);
    m_waitSeconds = bind(w.spin("?SCR:SecondsToWait", "@n7").at(90, 80, 50, 12).immediate().on(t), SCR.SecondsToWait, t);
    w.prompt("?Wait:Window:Prompt", "&Wait for window:").at(10, 98, 70, 10).on(t);
    m_waitWindow = bind(w.combo("?SCR:WaitForWindow", "").at(90, 96, 236, 12).on(t), SCR.WaitForWindow, t);
    // Values of this option come from the captions of its radios, so "Either" and "Both" are the
    // words that get stored.
    m_waitCombo = bind(w.option("?WaitCombination", "").at(90, 112, 120, 20).on(t), m_locals.waitCombination, t);
    w.radio("?WaitCombination:Either", "Either", m_waitCombo).at(96, 118, 40, 10);
    w.radio("?WaitCombination:Both", "Both", m_waitCombo).at(140, 118, 40, 10);
    m_waitAdvanced = w.button("?WaitAdvanced", "Ad&vanced").at(10, 138, 50, 14).on(t).feq();
    m_waitContaining = w.string("?WaitContaining", "").at(66, 140, 260, 10).on(t).feq();

    // Set Focus
    t = addTab("Focus", "Focus");
    w.prompt("?Focus:Prompt", "&Focus on window:").at(10, 82, 70, 10).on(t);
    m_focusWindow = bind(w.combo("?SCR:FocusOnWindow", "").at(90, 80, 236, 12).required().on(t), SCR.FocusOnWindow, t);
    m_focusAdvanced = w.button("?FocusAdvanced", "Advanced").at(10, 98, 50, 14).on(t).feq();
    m_focusContaining = w.string("?FocusContaining", "").at(66, 100, 260, 10).on(t).feq();

    // If Window
    t = addTab("IfWin", "If Window");
    // If Window and If File both edit WindowExistance with a control of their own. Bound at the
    // same time, the hidden one could write its old value over the new one.
    m_ifWinCondition = bind(w.option("?IfWin:Condition", "Condition").at(10, 80, 150, 22).on(t), SCR.WindowExistance, t);
    w.radio("?IfWin:Exists", "Exists", m_ifWinCondition).at(16, 88, 50, 10);
    w.radio("?IfWin:NotExists", "Does not exist", m_ifWinCondition).at(70, 88, 70, 10);
    w.prompt("?IfWin:Window:Prompt", "Window:").at(10, 108, 40, 10).on(t);
    m_ifWinWindow = bind(w.combo("?SCR:WindowTitleToCheckFor", "").at(60, 106, 266, 12).required().on(t),
                         SCR.WindowTitleToCheckFor, t);
    m_ifWinAdvanced = w.button("?IfWinAdvanced", "Advanced").at(10, 124, 50, 14).on(t).feq();
    m_ifWinContaining = w.string("?IfWinContaining", "").at(66, 126, 260, 10).on(t).feq();

    // If Time Elapsed
    t = addTab("IfTime", "If Time");
    const int timeCondition =
        bind(w.option("?IfTime:Condition", "Condition").at(10, 80, 150, 22).on(t), SCR.IfTimeElapsed, t);
    w.radio("?IfTime:Greater", "Greater than", timeCondition).at(16, 88, 60, 10);
    w.radio("?IfTime:Less", "Less than", timeCondition).at(80, 88, 60, 10);
    w.prompt("?IfTime:Seconds:Prompt", "Seconds:").at(10, 108, 40, 10).on(t);
    bind(w.entry("?SCR:TimeElapsed", "@n9").at(60, 106, 60, 12).on(t), SCR.TimeElapsed, t);

    // If File Exists
    t = addTab("IfFile", "If File");
    const int fileCondition =
        bind(w.option("?IfFile:Condition", "Condition").at(10, 80, 150, 22).on(t), SCR.WindowExistance, t);
    w.radio("?IfFile:Exists", "Exists", fileCondition).at(16, 88, 50, 10);
    w.radio("?IfFile:NotExists", "Does not exist", fileCondition).at(70, 88, 70, 10);
    w.prompt("?IfFile:File:Prompt", "&File:").at(10, 108, 40, 10).on(t);
    bind(w.entry("?IfFile:SCR:Command", "@s255").at(60, 106, 220, 12).required().on(t), SCR.Command, t);
    m_ifFileBrowse = w.button("?IfFileBrowse", "&Browse").at(284, 106, 42, 14).on(t).feq();

    // If Value
    t = addTab("IfVar", "If Value");
    w.prompt("?IfVar:Name:Prompt", "Enter or select the name of a script value (square brackets optional):")
        .at(10, 80, 300, 10).on(t);
    // A comparison is spread over three fields: the value's name in Command, the sign in
    // WindowTitleToCheckFor and the text compared with in WaitForWindow. ApplyTabDefaults fills
    // the same three when they are blank.
    bind(w.entry("?IfVar:SCR:Command", "@s255").at(10, 92, 280, 12).on(t), SCR.Command, t);
    m_ifVarReserved = w.button("?IfVarReserved", "...").at(294, 92, 14, 12).on(t).feq();
    w.prompt("?IfVar:Compare:Prompt", "Enter the type of comparison:").at(10, 108, 200, 10).on(t);
    bind(w.dropList("?IfVar:Comparison", ChoiceList(ComparisonList())).at(10, 120, 40, 12).on(t), SCR.WindowTitleToCheckFor, t);
    w.prompt("?IfVar:Literal:Prompt",
             "Enter a literal string or number, or enter a script value surrounded by square brackets:")
        .at(10, 136, 316, 10).on(t);
    bind(w.entry("?IfVar:SCR:WaitForWindow", "@s255").at(10, 148, 280, 12).on(t), SCR.WaitForWindow, t);

    // Set Value
    t = addTab("SetVar", "Set Value");
    w.prompt("?SetVar:Type:Prompt", "&Type of set:").at(10, 82, 60, 10).on(t);
    m_setType = bind(w.dropList("?SetVar:Type", ChoiceList(SetTypeList())).at(80, 80, 100, 12).on(t), SCR.DDEType, t);
    w.prompt("?SetVar:Name:Prompt", "Value &name:").at(10, 98, 60, 10).on(t);
    m_setName = bind(w.entry("?SetVar:SCR:Path", "@s255").at(80, 96, 200, 12).on(t), SCR.Path, t);
    // Lies on the same spot as the entry for a typed name; ShowSetValuePreview shows one of the
    // two, depending on the type of set.
    m_setReserved = bind(w.dropList("?SetVar:Reserved", ChoiceList(ReservedValueNames(true))).at(80, 96, 100, 12).on(t),
                         m_setReservedName, t);
    w.prompt("?SetVar:Value:Prompt", "&Value:").at(10, 114, 60, 10).on(t);
    m_setValue = bind(w.entry("?SetVar:SCR:Command", "@s255").at(80, 112, 200, 12).on(t), SCR.Command, t);
    // Hiding this group hides the file and the section with it, since both are placed on it.
    m_iniGroup = w.group("?IniGroup", "INI Parameters").at(10, 128, 316, 40).on(t).feq();
    w.prompt("?Ini:File:Prompt", "&INI file name:").at(16, 138, 60, 10).on(m_iniGroup);
    m_iniFile = bind(w.entry("?SetVar:SCR:DDEApplicationName", "@s255").at(80, 136, 240, 12).on(m_iniGroup),
                     SCR.DDEApplicationName, t);
    w.prompt("?Ini:Section:Prompt", "INI &Section:").at(16, 152, 60, 10).on(m_iniGroup);
    m_iniSection = bind(w.entry("?SetVar:SCR:DDEApplicationTopic", "@s255").at(80, 150, 160, 12).on(m_iniGroup),
                        SCR.DDEApplicationTopic, t);
    m_setPreview = w.string("?SetVarPreview", "").at(10, 172, 316, 10).on(t).feq();

    // Start Loop
    t = addTab("Loop", "Loop");
    w.prompt("?Loop:Type:Prompt", "Type of loop:").at(10, 82, 60, 10).on(t);
    m_loopType = bind(w.dropList("?Loop:Type", ChoiceList(LoopTypeList())).at(80, 80, 80, 12).on(t), SCR.DDEType, t);
    // The rows for Count, for the conditions and for Files start at the same place.
    // ShowLoopControls shows the one that fits the type, and for "Forever" none.
    m_loopCountRow = w.group("?Loop:CountRow", "").at(10, 96, 316, 18).on(t).feq();
    w.prompt("?Loop:Count:Prompt", "Repetitions:").at(14, 100, 60, 10).on(m_loopCountRow);
    bind(w.entry("?Loop:SCR:SecondsToWait", "@n7").at(80, 98, 50, 12).on(m_loopCountRow), SCR.SecondsToWait, t);
    m_loopConditionRow = w.group("?Loop:ConditionRow", "").at(10, 96, 316, 18).on(t).feq();
    bind(w.entry("?Loop:SCR:Command", "@s255").at(14, 98, 120, 12).on(m_loopConditionRow), SCR.Command, t);
    m_loopReserved = w.button("?LoopReserved", "...").at(136, 98, 14, 12).on(m_loopConditionRow).feq();
    bind(w.dropList("?Loop:Comparison", ChoiceList(ComparisonList())).at(154, 98, 40, 12).on(m_loopConditionRow),
         SCR.WindowTitleToCheckFor, t);
    bind(w.entry("?Loop:SCR:WaitForWindow", "@s255").at(198, 98, 120, 12).on(m_loopConditionRow), SCR.WaitForWindow, t);
    m_loopFilesRow = w.group("?Loop:FilesRow", "").at(10, 96, 316, 30).on(t).feq();
    w.prompt("?Loop:Files:Prompt", "Enter a file specification (wildcards and script values are valid):")
        .at(14, 98, 300, 10).on(m_loopFilesRow);
    bind(w.entry("?Loop:Files:SCR:Command", "@s255").at(14, 110, 280, 12).on(m_loopFilesRow), SCR.Command, t);
    m_loopBrowse = w.button("?LoopBrowse", "...").at(298, 110, 14, 12).on(m_loopFilesRow).feq();

    // Start Script
    t = addTab("Script", "Script");
    w.prompt("?Script:File:Prompt", "Enter the file name of, or select, an exported Orvane script file:")
        .at(10, 80, 300, 10).on(t);
    bind(w.entry("?Script:SCR:Command", "@s255").at(10, 92, 250, 12).required().on(t), SCR.Command, t);
    m_scriptBrowse = w.button("?ScriptBrowse", "Select a script").at(264, 92, 62, 14).on(t).feq();
    w.prompt("?Script:Method:Prompt", "Select a method of starting this imported script:").at(10, 110, 300, 10).on(t);
    // For this action Path holds the start method and not a folder; ApplyTabDefaults turns an old
    // or shortened text into one of the list's full names before the tab shows.
    bind(w.dropList("?Script:Method", ChoiceList(StartMethodList())).at(10, 122, 160, 12).on(t), SCR.Path, t);

    // Send Email
    t = addTab("Email", "E-mail");
    w.prompt("?Email:To:Prompt", "Send to:").at(10, 82, 50, 10).on(t);
    // These two boxes are attached directly, without bind(): they show the linked message, cannot
    // be typed in and are not part of the item.
    w.entry("?Email:To", "@s255").at(60, 80, 266, 12).readOnly().use(m_mailTo).on(t);
    w.prompt("?Email:Subject:Prompt", "Subject:").at(10, 98, 50, 10).on(t);
    w.entry("?Email:Subject", "@s255").at(60, 96, 266, 12).readOnly().use(m_mailSubject).on(t);
    m_selectMessage = w.button("?SelectMessage", "Select &Message").at(60, 114, 60, 14).on(t).feq();
    m_newMessage = w.button("?NewMessage", "&New Message").at(124, 114, 60, 14).on(t).feq();

    // Get Email
    t = addTab("Pop", "Get E-mail");
    w.prompt("?Pop:Server:Prompt", "Ser&ver:").at(10, 82, 60, 10).on(t);
    bind(w.entry("?Pop:Server", "@s255").at(80, 80, 200, 12).on(t), m_locals.mailServer, t);
    w.prompt("?Pop:User:Prompt", "&User:").at(10, 96, 60, 10).on(t);
    bind(w.entry("?Pop:User", "@s255").at(80, 94, 120, 12).on(t), m_locals.mailUser, t);
    w.prompt("?Pop:Password:Prompt", "&Password:").at(10, 110, 60, 10).on(t);
    bind(w.entry("?Pop:Password", "@s64").password().at(80, 108, 120, 12).on(t), m_locals.mailPassword, t);
    w.prompt("?Pop:Attach:Prompt", "A&ttachments folder:").at(10, 124, 70, 10).on(t);
    bind(w.entry("?Pop:Attach", "@s255").at(80, 122, 200, 12).on(t), m_locals.attachmentsFolder, t);
    m_attachBrowse = w.button("?Pop:AttachBrowse", "Select...").at(284, 122, 40, 14).on(t).feq();
    w.prompt("?Pop:Folder:Prompt", "&Message folder:").at(10, 138, 70, 10).on(t);
    bind(w.entry("?Pop:Folder", "@s255").at(80, 136, 200, 12).on(t), m_locals.messageFolder, t);
    m_folderBrowse = w.button("?Pop:FolderBrowse", "Select...").at(284, 136, 40, 14).on(t).feq();
    // The check edits the flag m_deleteFlag; completeItem carries it into m_locals.
    bind(w.check("?Pop:Delete", "&Delete after retrieving").at(80, 152, 100, 10).on(t), m_deleteFlag, t);
    w.prompt("?Pop:Params:Prompt", "Additional Parameters:").at(10, 166, 70, 10).on(t);
    bind(w.entry("?Pop:Params", "@s255").at(80, 164, 244, 12).on(t), m_locals.mailParameters, t);

    // File Actions
    t = addTab("File", "File");
    w.prompt("?File:Action:Prompt", "File Action:").at(10, 82, 60, 10).on(t);
    m_fileAction = bind(w.dropList("?File:Action", ChoiceList(FileActionList())).at(80, 80, 100, 12).on(t), SCR.DDEType, t);
    // The three rows have neutral prompts at first, because their meaning depends on the
    // sub-action. ShowFileActionRows gives them their captions and decides which are shown and
    // required.
    m_fileRow1Prompt = w.prompt("?File:Row1:Prompt", "Parameter &1:").at(10, 98, 66, 10).on(t).feq();
    m_fileRow1 = bind(w.entry("?File:Row1", "@s255").at(80, 96, 200, 12).required().on(t), SCR.Command, t);
    m_fileRow1Browse = w.button("?File:Row1Browse", "Select...").at(284, 96, 40, 14).on(t).feq();
    m_fileRow2Prompt = w.prompt("?File:Row2:Prompt", "Parameter &2:").at(10, 114, 66, 10).on(t).feq();
    m_fileRow2 = bind(w.entry("?File:Row2", "@s255").at(80, 112, 200, 12).required().on(t), SCR.Path, t);
    m_fileRow2Browse = w.button("?File:Row2Browse", "Select...").at(284, 112, 40, 14).on(t).feq();
    m_fileRow3Prompt = w.prompt("?File:Row3:Prompt", "Parameter &3:").at(10, 130, 66, 10).on(t).feq();
    m_fileRow3 = bind(w.entry("?File:Row3", "@s255").at(80, 128, 200, 12).required().on(t), m_locals.fileThird, t);
    m_fileRow3Browse = w.button("?File:Row3Browse", "Select...").at(284, 128, 40, 14).on(t).feq();
    m_fileUserPrompt = w.prompt("?File:User:Prompt", "&User Name:").at(10, 146, 66, 10).on(t).feq();
    m_fileUser = bind(w.entry("?File:User", "@s128").at(80, 144, 120, 12).required().on(t), m_locals.ftpUser, t);
    m_filePasswordPrompt = w.prompt("?File:Password:Prompt", "&Password:").at(10, 160, 66, 10).on(t).feq();
    m_filePassword =
        bind(w.entry("?File:Password", "@s127").password().at(80, 158, 120, 12).on(t), m_locals.ftpPassword, t);
    m_newer = bind(w.check("?File:Newer", "Only copy/move &newer files").at(10, 176, 110, 10).on(t), m_newerFlag, t);
    m_include = bind(w.check("?File:Include", "&Include folders when wildcards used").at(120, 176, 120, 10).on(t),
                     m_includeFlag, t);
    m_rename = bind(w.check("?File:Rename", "Rename files instead of o&verwriting").at(10, 188, 140, 10).on(t),
                    m_renameFlag, t);

    // Start Program
    t = addTab("Start", "Start Program");
    w.prompt("?Start:Command:Prompt", "Comma&nd:").at(10, 82, 50, 10).on(t);
    bind(w.entry("?Start:SCR:Command", "@s255").at(60, 80, 220, 12).required().on(t), SCR.Command, t);
    m_startBrowse = w.button("?StartBrowse", "&Browse").at(284, 80, 40, 14).on(t).feq();
    w.prompt("?Start:Path:Prompt", "Start &in:").at(10, 98, 50, 10).on(t);
    bind(w.entry("?Start:SCR:Path", "@s255").at(60, 96, 220, 12).on(t), SCR.Path, t);
    bind(w.check("?Start:Wait", "Wait for program to finish before continuing script").at(60, 114, 200, 10).on(t),
         m_startWait, t);
    m_startAdvanced = w.button("?StartAdvanced", "Advanced").at(60, 128, 50, 14).on(t).feq();

    // Display Message
    t = addTab("Msg", "Message");
    w.prompt("?Msg:Title:Prompt", "Title:").at(10, 82, 40, 10).on(t);
    // The room is given with the variable, as the title is held in a string that has no limit of
    // its own.
    bind(w.entry("?Msg:Title", "@s255").at(60, 80, 266, 12).on(t), ui::Binding(m_locals.messageTitle, kMessageTitleRoom),
         t);
    w.prompt("?Msg:Text:Prompt", "Message:").at(10, 96, 40, 10).on(t);
    bind(w.textBox("?Msg:Text").at(60, 94, 246, 40).on(t), ui::Binding(m_locals.messageText, kMessageTextRoom), t);
    m_contact = w.button("?Msg:Contact", "").icon("contact.ico").tip("Add a contact").at(310, 94, 16, 14).on(t).feq();
    bind(w.check("?Msg:Dialog", "Use Standard Message Dialog").at(60, 138, 120, 10).on(t), m_msgDialog, t);
    w.prompt("?Msg:Buttons:Prompt", "Buttons:").at(10, 152, 40, 10).on(t);
    // For this action FocusOnWindow holds the captions of the buttons.
    bind(w.entry("?Msg:Buttons", "@s255").at(60, 150, 266, 12).on(t), SCR.FocusOnWindow, t);

    // Close Program
    t = addTab("Close", "Close Program");
    w.prompt("?Close:Command:Prompt", "Execu&table or window title:").at(10, 82, 100, 10).on(t);
    bind(w.entry("?Close:SCR:Command", "@s255").at(10, 94, 270, 12).on(t), SCR.Command, t);
    m_closeBrowse = w.button("?CloseBrowse", "&Browse").at(284, 94, 40, 14).on(t).feq();
    w.prompt("?Close:Path:Prompt", "If a window, only consider it a match if it includes this text (optional):")
        .at(10, 112, 310, 10).on(t);
    bind(w.entry("?Close:SCR:Path", "@s255").at(10, 124, 270, 12).on(t), SCR.Path, t);

    // System
    t = addTab("Sys", "System");
    m_system = bind(w.option("?Sys:Action", "Select the system action to perform:").at(10, 80, 140, 100).on(t),
                    m_locals.systemAction, t);
    // The radios start at 90 and step by 11, so the eighth and last stands at 167, inside the
    // option box that ends at 180. A longer list needs a taller box.
    int y = 90;
    for (std::string_view name : SystemActionList()) {
      // Logging on as another user is the display manager's, set up by root: no program of the
      // user can do it, so these two are shown greyed, with why.
      const bool asUser = name == "Reboot as" || name == "Logon as";
      auto& radio = w.radio("?Sys:" + std::string(name), asUser ? std::string(name) + " (not on Linux)" : name, m_system);
      // The value is set apart from the caption, so the item stores "Logon as" and not the caption
      // with the note about Linux.
      radio.value(name);
      radio.at(16, y, 130, 10);
      if (asUser)
        radio.disabled().tip("Linux has no way for a program to log on as another user: automatic log-on belongs to the "
                             "display manager's settings, which only root may change. Such a step only logs that it is "
                             "not available.");
      y += 11;
    }
    m_logonGroup = w.group("?Sys:Logon", "Logon Information").at(156, 80, 170, 56).on(t).feq();
    w.prompt("?Sys:User:Prompt", "User &Name:").at(160, 92, 44, 10).on(m_logonGroup);
    m_logonUser = bind(w.entry("?Sys:User", "@s64").at(206, 90, 114, 12).on(m_logonGroup), m_locals.logonUser, t);
    w.prompt("?Sys:Password:Prompt", "&Password:").at(160, 106, 44, 10).on(m_logonGroup);
    m_logonPassword =
        bind(w.entry("?Sys:Password", "@s64").password().at(206, 104, 114, 12).on(m_logonGroup), m_locals.logonPassword, t);
    w.prompt("?Sys:Domain:Prompt", "&Domain:").at(160, 120, 44, 10).on(m_logonGroup);
    m_logonDomain = bind(w.entry("?Sys:Domain", "@s64").at(206, 118, 114, 12).on(m_logonGroup), m_locals.logonDomain, t);
    // The service group and the desktop group share one place and both edit SCR.Command;
    // ShowSystemControls never shows both.
    m_serviceGroup = w.group("?Sys:Service", "Service Information").at(156, 140, 170, 24).on(t).feq();
    w.prompt("?Sys:Service:Prompt", "Service &Name:").at(160, 150, 44, 10).on(m_serviceGroup);
    bind(w.entry("?Sys:Service:SCR:Command", "@s255").at(206, 148, 114, 12).on(m_serviceGroup), SCR.Command, t);
    m_desktopGroup = w.group("?Sys:Desktop", "Switch to Desktop").at(156, 140, 170, 36).on(t).feq();
    w.prompt("?Sys:Desktop:Prompt", "Desktop &Name:").at(160, 150, 44, 10).on(m_desktopGroup);
    bind(w.entry("?Sys:Desktop:SCR:Command", "@s255")
             .tip("The name or number of a workspace of the window manager; blank shows the desktop")
             .at(206, 148, 114, 12)
             .on(m_desktopGroup),
         SCR.Command, t);
    w.string("?Sys:Desktop:Hint", "Blank: show the desktop").at(206, 162, 114, 10).on(m_desktopGroup);

    // DDE
    t = addTab("DDE", "DDE");
    w.prompt("?DDE:App:Prompt", "&Application name:").at(10, 82, 70, 10).on(t);
    bind(w.entry("?DDE:App", "@s255").at(80, 80, 246, 12).on(t), SCR.DDEApplicationName, t);
    w.prompt("?DDE:Topic:Prompt", "A&pplication topic:").at(10, 98, 70, 10).on(t);
    bind(w.entry("?DDE:Topic", "@s255").at(80, 96, 246, 12).on(t), SCR.DDEApplicationTopic, t);
    w.prompt("?DDE:Command:Prompt", "&Command:").at(10, 114, 70, 10).on(t);
    bind(w.entry("?DDE:Command", "@s255").at(80, 112, 246, 12).on(t), SCR.DDECommand, t);
    w.string("?DDE:NotHere", "Linux has no DDE: this step only logs that it is not available.").at(10, 130, 316, 10).on(t);

    // Comment
    t = addTab("Comment", "Comment");
    w.prompt("?Comment:Prompt", "Comment:").at(10, 82, 40, 10).on(t);
    bind(w.entry("?Comment:SCR:Command", "@s255").at(60, 80, 266, 12).on(t), SCR.Command, t);

    // Other
    t = addTab("Other", "Other");
    w.string("?Other:Text", "No information is required for this action.").at(10, 90, 300, 10).on(t);

    // The window and control under the mouse, for Set Focus and If Window.
    m_mouseGroup = w.group("?MouseGroup", "").at(4, 226, 332, 52).hidden().feq();
    m_mouseText = w.string("?MousePanel", "").at(10, 230, 320, 10).on(m_mouseGroup).feq();
    w.prompt("?MouseWindow:Prompt", "Window:").at(10, 242, 40, 10).on(m_mouseGroup);
    m_mouseWindowText = w.string("?MouseWindowText", "").at(54, 242, 170, 10).on(m_mouseGroup).feq();
    m_mouseWindowClass = w.string("?MouseWindowClass", "").at(228, 242, 100, 10).on(m_mouseGroup).feq();
    w.prompt("?MouseControl:Prompt", "Control:").at(10, 254, 40, 10).on(m_mouseGroup);
    m_mouseControlText = w.string("?MouseControlText", "").at(54, 254, 170, 10).on(m_mouseGroup).feq();
    m_mouseControlClass = w.string("?MouseControlClass", "").at(228, 254, 100, 10).on(m_mouseGroup).feq();
    // Each tick reaches TakeEvent, which refreshes the panel: 50 hundredths make it twice a
    // second.
    w.timer(kMousePanelTimer);

    OkControl = w.button("?OK", "&OK").setDefault().at(236, 282, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(286, 282, 45, 14).feq();
  }

  int tabFeq(std::string_view name) const {
    for (const auto& [n, feq] : m_tabFeqs)
      if (n == name) return feq;
    // No tab has the number 0, so an unknown name gives a value that matches none.
    return 0;
  }

  void showTab(int tab) {
    ui::Window& w = window();
    // Tabs other than the given one are hidden, so the sheet shows a single page: the action
    // decides the tab, and the user cannot turn to another.
    for (const auto& [name, feq] : m_tabFeqs) w.setProp(feq, ui::Prop::Hide, feq == tab ? 0 : 1);
    // Controls of the shown tab get their variables, and those of the others an empty binding.
    // SCR.Command alone is edited on more than half a dozen tabs; with all of them attached, a
    // hidden box could write over the one in use.
    for (const TabBinding& b : m_bindings)
      if (ui::Control* c = w.control(b.feq)) c->use(b.tab == tab ? b.use : ui::Binding());
    w.select(tab);
    m_currentTab = tab;
    const bool panel = tab == tabFeq("Focus") || tab == tabFeq("IfWin");
    w.setProp(m_mouseGroup, ui::Prop::Hide, panel ? 0 : 1);
  }

 public:
  // Brings the form in line with the item's action, as it opens and after a change of action.
  // First the record gets usable values, then the flags are filled, then the tab is shown, and
  // last the parts of the tab are laid out. The values have to be right before showTab, because
  // that is where the controls receive their variables.
  void SelectActionTab() {
    if (m_actionState == kActionCompleted) return;
    m_help = ActionHelpText(SCR.Action.view());
    // A copy, because SCR.Action may be rewritten below; the later tests still go by the action
    // the item came with.
    const std::string action = rt::CLIP(SCR.Action.view());
    std::string tab(ActionTab(action));
    bool completesItself = false;
    if (action == act::kWait) {
      if (m_locals.waitCombination.empty()) m_locals.waitCombination = "Either";
    } else if (action == act::kSendKeystrokes) {
      // The older name is replaced in the record, so saving the item stores the newer one. Both
      // names open the same tab.
      SCR.Action = act::kSendKeys;
    } else if (action == act::kIfWindow || action == act::kIfFileExists) {
      // Blank, or a primed "Window Exists", is the first choice.
      const std::string now = rt::LOWER(rt::CLIP(SCR.WindowExistance.view()));
      // Just the word "not" decides, with case ignored: "Window Does Not Exist" becomes "Does not
      // exist", and "Window Exists" or a blank becomes "Exists".
      SCR.WindowExistance = now.find("not") != std::string::npos ? "Does not exist" : "Exists";
    } else if (action == act::kIfTimeElapsed) {
      if (SCR.IfTimeElapsed.isBlank()) SCR.IfTimeElapsed = "Less than";
      else if (!(SCR.IfTimeElapsed == "Less than")) SCR.IfTimeElapsed = "Greater than";
    } else if (action == act::kEndIf || action == act::kExitLoop || action == act::kEndLoop) {
      // These actions have no values, so a new one can be stored without the user pressing OK.
      completesItself = true;
    } else if (tab == "Other") {
      // The real name is kept aside while the record reads "Other". On a second run the action
      // already reads "Other", and the condition then protects the name saved the first time.
      if (m_otherAction.empty() || m_otherAction == "Other" || action != "Other") m_otherAction = action;
      SCR.Action = "Other";
      completesItself = true;
    }
    // The other actions were given their values above or need none. This has to come before
    // showTab, so the boxes show the defaults and not blanks.
    if (action == act::kIfValue || action == act::kSetValue || action == act::kStartLoop ||
        action == act::kStartScript || action == act::kFileActions || action == act::kSystem)
      ApplyTabDefaults(SCR);
    if (action == act::kSetValue) m_setReservedName = rt::CLIP(SCR.Path.view());
    // From here on the flags hold the truth for the check boxes and m_locals lags behind until
    // completeItem collects them.
    if (action == act::kStartProgram) m_startWait = m_locals.waitForProgram ? 1 : 0;
    if (action == act::kDisplayMessage) m_msgDialog = m_locals.windowsDialog ? 1 : 0;
    if (action == act::kGetEmail) m_deleteFlag = m_locals.deleteAfterRetrieving ? 1 : 0;
    if (action == act::kFileActions) {
      m_includeFlag = m_locals.includeFolders ? 1 : 0;
      m_newerFlag = m_locals.newerFiles ? 1 : 0;
      m_renameFlag = m_locals.renameFiles ? 1 : 0;
    }
    if (action == act::kSystem && m_locals.systemAction.empty()) m_locals.systemAction = rt::CLIP(SCR.DDEType.view());
    showTab(tabFeq(tab));
    // The layout methods set properties of controls on the tab, so they follow showTab; the system
    // and loop ones may also correct the stored type.
    if (action == act::kSystem) ShowSystemControls();
    if (action == act::kStartLoop) ShowLoopControls();
    if (action == act::kSendEmail) showMessageFields();
    // Posted and not called, so OK is handled after the form has finished opening. An existing
    // item of this kind stays on the screen, so it can be looked at or given another action.
    if (completesItself && Request == ui::InsertRecord) ui::POST(ui::EVENT::Accepted, OkControl);
    // The first three of these return at once unless the item has their action, so they can be
    // called for each item.
    ShowWaitCombination();
    ShowFileActionRows();
    ShowSetValuePreview();
    ShowContainingTexts();
    window().display();
  }

  void ShowWaitCombination() {
    if (rt::CLIP(SCR.Action.view()) != act::kWait) return;
    ui::Window& w = window();
    // A combination has a meaning just when there are both seconds and a window. With 10 seconds
    // and no window the option is cleared and greyed; once a window is entered it opens again with
    // "Both".
    const bool both = SCR.SecondsToWait != 0 && !SCR.WaitForWindow.isBlank();
    w.setProp(m_waitCombo, ui::Prop::Disable, both ? 0 : 1);
    if (both && m_locals.waitCombination.empty()) m_locals.waitCombination = "Both";
    if (!both) m_locals.waitCombination.clear();
    w.display(m_waitCombo);
  }

  void ShowLoopControls() {
    if (rt::CLIP(SCR.Action.view()) != act::kStartLoop) return;
    std::string type = rt::CLIP(SCR.DDEType.view());
    // An unknown or blank type would leave all three rows hidden with no type chosen, so it
    // becomes a loop of one repetition.
    if (type != "Forever" && type != "While" && type != "Until" && type != "Count" && type != "Files") {
      SCR.DDEType = "Count";
      SCR.SecondsToWait = 1;
      type = "Count";
    }
    ui::Window& w = window();
    w.setProp(m_loopCountRow, ui::Prop::Hide, type == "Count" ? 0 : 1);
    w.setProp(m_loopConditionRow, ui::Prop::Hide, type == "While" || type == "Until" ? 0 : 1);
    w.setProp(m_loopFilesRow, ui::Prop::Hide, type == "Files" ? 0 : 1);
    SCR.NextTaskID = 0;
  }

  void ShowSystemControls() {
    if (rt::CLIP(SCR.Action.view()) != act::kSystem) return;
    ui::Window& w = window();
    const std::string& chosen = m_locals.systemAction;
    // The record follows the chosen radio right away, so both places that hold the action agree
    // before OK as well.
    SCR.DDEType = chosen;
    // Parts of the names are enough: " as" is found in "Reboot as" and "Logon as", "ervice" in
    // "Stop Service" and "Start Service". A new action with one of these parts in its name would
    // show that group too.
    const bool logon = chosen.find(" as") != std::string::npos;
    for (int feq : {m_logonUser, m_logonPassword, m_logonDomain}) w.setProp(feq, ui::Prop::Disable, logon ? 0 : 1);
    w.setProp(m_logonGroup, ui::Prop::Hide, logon ? 0 : 1);
    w.setProp(m_serviceGroup, ui::Prop::Hide, chosen.find("ervice") != std::string::npos ? 0 : 1);
    w.setProp(m_desktopGroup, ui::Prop::Hide, chosen == "Desktop" ? 0 : 1);
    // The interpreter starts and stops services through systemctl: offered where it is installed.
    const bool services = !rt::findProgram("systemctl").empty();
    // The names are put together as in build(), "?Sys:" and the action, so a renamed action in the
    // catalogue has to be renamed here too.
    for (const char* name : {"?Sys:Stop Service", "?Sys:Start Service"})
      w.setProp(w.feq(name), ui::Prop::Disable, services ? 0 : 1);
  }

  void ShowFileActionRows() {
    if (rt::CLIP(SCR.Action.view()) != act::kFileActions) return;
    ui::Window& w = window();
    const std::string kind = rt::CLIP(SCR.DDEType.view());
    // A row without a browse button passes 0 for it: 0 is the window itself, never to be hidden.
    auto show = [&](int feq, bool on) {
      if (feq) w.setProp(feq, ui::Prop::Hide, on ? 0 : 1);
    };
    auto row = [&](int prompt, int entry, int button, bool on) {
      show(prompt, on);
      show(entry, on);
      show(button, on);
    };
    // The layout is first set back to that of Copy, with From, To and no further rows, and each
    // kind below then changes what differs. Without this, rows, captions and required marks of the
    // kind chosen before would remain.
    row(m_fileRow1Prompt, m_fileRow1, m_fileRow1Browse, true);
    row(m_fileRow2Prompt, m_fileRow2, m_fileRow2Browse, true);
    row(m_fileRow3Prompt, m_fileRow3, m_fileRow3Browse, false);
    row(m_fileUserPrompt, m_fileUser, 0, false);
    row(m_filePasswordPrompt, m_filePassword, 0, false);
    w.setProp(m_fileRow1Prompt, ui::Prop::Text, "&From:");
    w.setProp(m_fileRow2Prompt, ui::Prop::Text, "&To:");
    w.setProp(m_include, ui::Prop::Text, "&Include folders when wildcards used");
    for (int feq : {m_newer, m_include, m_rename}) show(feq, kind == "Copy");
    // Required is the rule for all five boxes; the kinds that allow an empty one take the mark off
    // again below.
    for (int feq : {m_fileRow1, m_fileRow2, m_fileRow3, m_fileUser, m_filePassword})
      w.setProp(feq, ui::Prop::Req, 1);
    // For the kinds that work on one path: the second row disappears with its button, and the
    // first gets a caption of its own.
    auto oneRow = [&](const char* prompt) {
      row(m_fileRow2Prompt, m_fileRow2, m_fileRow2Browse, false);
      w.setProp(m_fileRow1Prompt, ui::Prop::Text, prompt);
    };
    if (kind == "Delete" || kind == "Get File Date" || kind == "Get File Time" || kind == "Get File Size" ||
        kind == "If File Exists") {
      oneRow("&File:");
    } else if (kind == "Make Directory" || kind == "Remove Directory") {
      oneRow("&Directory:");
    } else if (kind == "Log Windows") {
      oneRow("Log to &File:");
      w.setProp(m_fileRow2, ui::Prop::Req, 0);
    } else if (kind == "FTP Upload" || kind == "FTP Download") {
      const bool up = kind == "FTP Upload";
      w.setProp(m_fileRow1Prompt, ui::Prop::Text, up ? "&Local file:" : "&Path/Filename:");
      w.setProp(m_fileRow2Prompt, ui::Prop::Text, up ? "&Upload to:" : "&Save As:");
      // A file dialog can choose just a local path, so the button goes from the remote side: the
      // second row for an upload, the first row for a download.
      show(up ? m_fileRow2Browse : m_fileRow1Browse, false);
      row(m_fileRow3Prompt, m_fileRow3, 0, true);
      w.setProp(m_fileRow3Prompt, ui::Prop::Text, "FTP &Host:");
      row(m_fileUserPrompt, m_fileUser, 0, true);
      row(m_filePasswordPrompt, m_filePassword, 0, true);
      // Anonymous servers take an empty password.
      w.setProp(m_filePassword, ui::Prop::Req, 0);
    } else if (kind == "HTTP Download") {
      w.setProp(m_fileRow1Prompt, ui::Prop::Text, "&URL:");
      w.setProp(m_fileRow2Prompt, ui::Prop::Text, "&Save As:");
      show(m_fileRow1Browse, false);
    } else if (kind == "Zip" || kind == "Unzip") {
      const bool zip = kind == "Zip";
      w.setProp(m_fileRow1Prompt, ui::Prop::Text, "&Archive:");
      w.setProp(m_fileRow2Prompt, ui::Prop::Text, zip ? "&Files to Zip:" : "&Files to Unzip:");
      row(m_fileRow3Prompt, m_fileRow3, m_fileRow3Browse, true);
      w.setProp(m_fileRow3Prompt, ui::Prop::Text, zip ? "In &Folder:" : "&Destination:");
      // Zip may leave the folder empty, but Unzip needs a destination.
      w.setProp(m_fileRow3, ui::Prop::Req, zip ? 0 : 1);
      if (zip) {
        show(m_include, true);
        w.setProp(m_include, ui::Prop::Text, "&Include subfolders");
      }
    }
    if (kind == "Move") for (int feq : {m_newer, m_include, m_rename}) show(feq, false);
  }

  void ShowSetValuePreview() {
    if (rt::CLIP(SCR.Action.view()) != act::kSetValue) return;
    ui::Window& w = window();
    const std::string type = rt::CLIP(SCR.DDEType.view());
    // "INI" is found in "Set value from INI" and "Set INI from value", and "served" in "Set
    // reserved value", so the types from the catalogue decide what is shown.
    w.setProp(m_iniGroup, ui::Prop::Hide, type.find("INI") != std::string::npos ? 0 : 1);
    const bool reserved = type.find("served") != std::string::npos;
    w.setProp(m_setReserved, ui::Prop::Hide, reserved ? 0 : 1);
    w.setProp(m_setName, ui::Prop::Hide, reserved ? 1 : 0);
    w.setProp(m_setPreview, ui::Prop::Text, SetValuePreview(SCR));
  }

  void ShowContainingTexts() {
    ui::Window& w = window();
    // The containing text is stored in the field the tab does not use for its window. On Wait and
    // If Window it is therefore FocusOnWindow, and on Set Focus it is WaitForWindow: "Save" there
    // shows as "Containing: Save".
    const std::string focus = rt::CLIP(SCR.FocusOnWindow.view()), wait = rt::CLIP(SCR.WaitForWindow.view());
    const std::string containingFocus = focus.empty() ? "" : "Containing: " + focus;
    w.setProp(m_waitContaining, ui::Prop::Text, containingFocus);
    w.setProp(m_ifWinContaining, ui::Prop::Text, containingFocus);
    w.setProp(m_focusContaining, ui::Prop::Text, wait.empty() ? "" : "Containing: " + wait);
  }

  // The panel follows the mouse: each line is written only when its text changed.
  void ShowMousePanel() {
    // The timer runs on all tabs, but looking up windows is needed just on the two that show the
    // panel.
    if (m_currentTab != tabFeq("Focus") && m_currentTab != tabFeq("IfWin")) return;
    const PointerHost& p = pointerHost();
    int x = 0, y = 0;
    // Each function of the host may be unset. Without a position the panel keeps its last text;
    // without one of the others just its own line stays empty.
    if (!p.position || !p.position(x, y)) return;
    const os::WindowId top = p.windowUnder ? p.windowUnder() : 0;
    // A control is looked for inside the window found, so without a window there is none.
    const os::WindowId control = top && p.controlUnder ? p.controlUnder(top, x, y) : 0;
    auto text = [&](os::WindowId id) {
      std::string t = id && p.text ? p.text(id) : std::string();
      return t.substr(0, rt::utf8CutLength(t, 255));
    };
    auto kind = [&](os::WindowId id) { return id && p.className ? p.className(id) : std::string(); };
    ui::Window& w = window();
    // The lines are worked out together from one reading of the pointer, so window, control and
    // position belong to the same moment.
    const std::pair<int, std::string> lines[] = {
        {m_mouseText, "The mouse (X=" + std::to_string(x) + ", Y=" + std::to_string(y) + ") is currently over..."},
        {m_mouseWindowText, text(top)},
        {m_mouseWindowClass, kind(top)},
        {m_mouseControlText, text(control)},
        {m_mouseControlClass, kind(control)},
    };
    for (const auto& [feq, line] : lines)
      if (w.prop(feq, ui::Prop::Text) != line) w.setProp(feq, ui::Prop::Text, line);
  }

  // "Wa&tch Mouse": the frame steps aside and the next click anywhere is taken.
  void BeginMouseCapture() {
    postToFrame(kEventHideForCapture);
    QWidget* view = window().view();
    if (!view) return;
    // The filter needs the thread number to post its events back to this form.
    if (!m_filter) m_filter = std::make_unique<CaptureFilter>(window().thread());
    // The filter is in place before the mouse is grabbed, so the first click already meets it and
    // cannot press a control.
    view->installEventFilter(m_filter.get());
    view->grabMouse();
    m_capturing = true;
  }

  void EndMouseCapture() {
    // The mouse is released first in any case; whether a click is recorded depends on m_capturing
    // alone.
    releaseCapture();
    ui::Window& w = window();
    w.setProp(m_watch, ui::Prop::Text, "Wa&tch");
    int x = 0, y = 0;
    // Just a capture that is still on adds its click. At position 10, 20 the keys grow by "[MOUSE
    // X=10 Y=20][MOUSELEFT]", provided the whole fits into the field.
    if (m_capturing && pointerHost().position && pointerHost().position(x, y)) {
      (void)putKeys(rt::CLIP(SCR.Keystrokes.view()) + "[MOUSE X=" + std::to_string(x) + " Y=" + std::to_string(y) +
                    "][MOUSELEFT]");
      w.display(m_keystrokes);
    }
    // The frame is asked to show itself on every way out, with or without a recorded click, since
    // BeginMouseCapture had sent it away.
    postToFrame(kEventShowAfterCapture);
    m_capturing = false;
    w.setProp(0, ui::Prop::Active, 1);
  }

 private:
  void releaseCapture() {
    // The filter exists just during a capture, so a second call, for example from KillParts after
    // a finished capture, does nothing.
    if (!m_filter) return;
    if (QWidget* view = window().view()) {
      view->releaseMouse();
      view->removeEventFilter(m_filter.get());
    }
    m_filter.reset();
  }

  int runChildPicker(bool focus) {
    // Without a target the list is emptied, or the picker would offer the texts of the window
    // looked at before.
    if (m_target) scheduler::ListChildWindows(m_target);
    else scheduler::ChildWindowList.clear();
    return focus ? UpdateScriptingGetChildFocus() : UpdateScriptingGetChild();
  }

  // Both members ask for the mode once, as the form is created, so the form and its file object
  // stay with the same kind of item for as long as they live.
  ScriptingUpdateFile m_file{TemplateModeHere()};
  bool m_templates = TemplateModeHere();
  winclasses::ColourTabClass m_tabs;
  winclasses::QVMouseWheelClass m_wheel;
  // Controls are bound to the members of this object, so it is assigned anew as a whole but never
  // moved.
  ItemLocals m_locals;
  std::vector<TabBinding> m_bindings;
  std::vector<std::pair<std::string, int>> m_tabFeqs;
  std::string m_help, m_otherAction, m_modifier, m_key, m_keysReserved, m_setReservedName, m_mailTo, m_mailSubject;
  // Check boxes edit these as 0 and 1; m_locals has the same answers as bool.
  uint8_t m_startWait = 0, m_msgDialog = 0, m_deleteFlag = 0, m_includeFlag = 0, m_newerFlag = 0, m_renameFlag = 0;
  // The window whose texts the picker offers, or 0 when none was found or no pattern was given.
  os::WindowId m_target = 0;
  std::unique_ptr<CaptureFilter> m_filter;
  bool m_capturing = false;
  bool m_completesItself = false;  // a Send Email item's hidden window
  int m_watch = 0, m_mouseGroup = 0, m_mouseText = 0, m_mouseWindowText = 0, m_mouseWindowClass = 0;
  int m_mouseControlText = 0, m_mouseControlClass = 0;
  int m_actionState = 0, m_currentTab = 0;
  // Control numbers, all 0 until build() has run. 0 also stands for the window itself in setProp,
  // so a number that was never assigned must not be passed on to it.
  int m_sheet = 0, m_changeAction = 0, m_keystrokes = 0, m_appendKey = 0, m_appendValue = 0, m_abbreviations = 0;
  int m_waitSeconds = 0, m_waitWindow = 0, m_waitCombo = 0, m_waitAdvanced = 0, m_waitContaining = 0;
  int m_focusWindow = 0, m_focusAdvanced = 0, m_focusContaining = 0;
  int m_ifWinCondition = 0, m_ifWinWindow = 0, m_ifWinAdvanced = 0, m_ifWinContaining = 0, m_ifFileBrowse = 0;
  int m_ifVarReserved = 0, m_setType = 0, m_setName = 0, m_setReserved = 0, m_setValue = 0, m_iniGroup = 0;
  int m_iniFile = 0, m_iniSection = 0, m_setPreview = 0;
  int m_loopType = 0, m_loopCountRow = 0, m_loopConditionRow = 0, m_loopFilesRow = 0, m_loopReserved = 0, m_loopBrowse = 0;
  int m_scriptBrowse = 0, m_selectMessage = 0, m_newMessage = 0, m_attachBrowse = 0, m_folderBrowse = 0;
  int m_fileAction = 0, m_fileRow1Prompt = 0, m_fileRow1 = 0, m_fileRow1Browse = 0, m_fileRow2Prompt = 0;
  int m_fileRow2 = 0, m_fileRow2Browse = 0, m_fileRow3Prompt = 0, m_fileRow3 = 0, m_fileRow3Browse = 0;
  int m_fileUserPrompt = 0, m_fileUser = 0, m_filePasswordPrompt = 0, m_filePassword = 0;
  int m_newer = 0, m_include = 0, m_rename = 0, m_startBrowse = 0, m_startAdvanced = 0, m_contact = 0;
  int m_closeBrowse = 0, m_system = 0, m_logonGroup = 0, m_logonUser = 0, m_logonPassword = 0, m_logonDomain = 0;
  int m_serviceGroup = 0, m_desktopGroup = 0;
};

// ---- the action picker ------------------------------------------------------------------------

struct PickerGroup {
  // The blanks around the titles just space the caption; they are clipped off where the title
  // becomes part of a control's name.
  std::string_view title;
  std::vector<std::string_view> labels;
};
// The labels do two jobs: with "&" they are the captions, and without it they are the values that
// ConvertPickedAction receives. Changing the wording of a label therefore changes the value too,
// unless the window sets it back as it does for the e-mail actions.
const std::vector<PickerGroup>& pickerGroups() {
  static const std::vector<PickerGroup> groups = {
      {" Basic Actions ", {"Send &Keys", "Set &Focus", "&Wait", "Display &Message"}},
      {" Conditions and Values ",
       {"&If Window...", "If &Time Elapsed...", "If &Value...", "If File E&xists...", "Set V&alue", "...&End If"}},
      {" File ", {"&Copy Files", "Move Fi&les", "&Delete Files", "&Zip Files", "Unzi&p Files", "Ot&her..."}},
      {" Internet ", {"Download we&b page", "FTP &Upload", "FTP Download", "Se&nd E-mail", "Get E-mail"}},
      {" Program/System ", {"Start P&rogram", "Close Pro&gram", "S&ystem Command", "DDE"}},
      {" Script Control ", {"Start &Script", "Exit Script", "Start Loop", "Exit Loop", "...End Loop"}},
      {" Other ", {"Comment"}},
  };
  return groups;
}

// Lets the user choose an action from radios that write into SCR.Action directly. During the
// choice that field holds a picker label and not a stored action, so each way out must either
// convert it or put the old action back.
class GetActionWindow : public winclasses::RecordWindow {
 public:
  GetActionWindow() : RecordWindow("UpdateScripting:GetAction") { NoAnswer = ui::RequestCancelled; }
  // 1 after OK and 0 otherwise; Kill uses it to decide whether the old action has to come back.
  int result = 0;

  ui::Level Init() override {
    files::GLOBALRESPONSE = 0;
    // Saved before the next line replaces the action with its label, so the stored spelling is
    // what comes back on a cancel.
    m_saved = SCR.Action.str();
    SCR.Action = PickerLabelFor(SCR);
    ui::Window& w = window();
    w.setTitle("Select Script Action");
    // The groups fill columns from top to bottom; the window is as wide as its columns.
    struct Place {
      int x, y;
    };
    std::vector<Place> places;
    int x = 8, y = 8;
    // Positions are worked out in a pass of their own, because the width of the window and of the
    // option has to be known before the groups are placed on it.
    for (const PickerGroup& g : pickerGroups()) {
      const int height = 12 + 11 * static_cast<int>(g.labels.size());
      // A group of four labels is 12 + 44 = 56 high, so the second starts at 8 + 56 + 4 = 68. It
      // has six labels and ends at 146; the third would start at 150 and end at 228, past 200, and
      // so opens a new column at 154.
      if (y + height > 200) {
        y = 8;
        x += 146;
      }
      places.push_back({x, y});
      y += height + 4;
    }
    const int width = x + 146;
    w.at(-1, -1, width, 230);
    m_option = w.option("?SCR:Action", "").at(4, 4, width - 8, 200).use(SCR.Action).feq();
    for (size_t i = 0; i < pickerGroups().size(); ++i) {
      const PickerGroup& g = pickerGroups()[i];
      const int height = 12 + 11 * static_cast<int>(g.labels.size());
      x = places[i].x;
      y = places[i].y;
      w.group("?Group:" + std::string(rt::clipView(g.title)), g.title).at(x, y, 140, height).on(m_option);
      int ry = y + 10;
      for (std::string_view label : g.labels) {
        std::string value = stripAccelerator(label);
        // The caption is spelled "E-mail" but the value "Email", as the conversion after OK works
        // on the value.
        if (value == "Send E-mail") value = "Send Email";
        if (value == "Get E-mail") value = "Get Email";
        // Linux has no DDE conversation between programs: the action is shown greyed, with why.
        const bool dde = value == "DDE";
        auto& radio = w.radio("?Radio:" + value, dde ? "DDE (not on Linux)" : label, m_option);
        // Set apart from the caption, so a caption with an added note still gives the plain value.
        radio.value(value);
        radio.at(x + 6, ry, 128, 10);
        if (dde) radio.disabled().tip("Linux has no DDE conversations between programs: a DDE step only logs that it is not available");
        ry += 11;
      }
    }
    OkControl = w.button("?OK", "&OK").setDefault().at(width - 100, 210, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(width - 50, 210, 45, 14).feq();
    // The focus goes to the first control that reads as the item's label.
    const std::string label = rt::CLIP(SCR.Action.view());
    for (int feq : w.fields()) {
      if (feq == m_option) continue;  // the group reads as its chosen value
      const std::string text = w.prop(feq, ui::Prop::Text);
      std::string bare = text;
      std::erase(bare, '&');
      // Captions carry "&" marks and the label does not, so the text is compared with and without
      // them.
      if (bare == label || text == label) {
        FirstField = feq;
        break;
      }
    }
    return OpenInPlace();
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == OkControl && !isAcceptAllPass()) {
      Update();
      // Update() has put the chosen label into SCR.Action, and this turns it into the stored
      // action.
      ConvertPickedAction(SCR);
      // Set before the window closes; otherwise Kill would put the old action back over the new
      // one.
      result = 1;
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    if (feq == CancelControl) {
      SCR.Action = m_saved;
      SetResponse(ui::RequestCancelled);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  ui::Level Kill() override {
    // A second call must do nothing: by then the caller may have changed the action already, and
    // it would be overwritten.
    if (Dead) return ui::Level::Notify;
    if (!result) SCR.Action = m_saved;  // cancelled or closed: the item keeps its action
    return RecordWindow::Kill();
  }

 private:
  std::string m_saved;
  int m_option = 0;
};

// ---- Start Program options ----------------------------------------------------------------------

class StartProgramAdvanced : public winclasses::RecordWindow {
 public:
  StartProgramAdvanced() : RecordWindow("UpdateScripting:StartProgram:Advanced") { NoAnswer = ui::RequestCancelled; }

  ui::Level Init() override {
    files::GLOBALRESPONSE = 0;
    // For a template's item the caller has copied its current state into OVD before opening this
    // window, and it is taken over from there.
    if (TemplateModeHere()) SCR = files::OVD;
    const StartOptions o = ReadStartOptions(SCR);
    m_wait = o.wait;
    m_asUser = o.asUser;
    m_translate = o.translate;
    m_priority = o.priority;
    m_mode = o.windowMode;
    m_type = o.startType;
    m_seconds = o.stopWaitingAfter;
    m_user = o.user;
    m_password = o.password;
    m_domain = o.domain;

    ui::Window& w = window();
    w.setTitle("Advanced...");
    w.at(-1, -1, 240, 170);
    const int sheet = w.sheet("?Sheet").at(4, 4, 232, 140).feq();
    int t = w.tab("?Tab:Start", "Start Settings", sheet).feq();
    const int mode = w.option("?WindowMode", "Window mode").at(8, 20, 110, 80).use(m_mode).on(t).feq();
    int y = 30;
    // The window modes come from the table that also knows their stored codes, so a mode added
    // there appears here; the code just makes the control's name unique.
    for (const auto& [text, code] : StartWindowModes()) {
      w.radio("?WindowMode:" + std::string(1, code), text, mode).at(12, y, 104, 10);
      y += 11;
    }
    m_typeOption = w.option("?StartType", "Start type").at(122, 20, 106, 84).use(m_type).on(t).feq();
    y = 30;
    for (const char* verb : {"Open", "View", "Print", "Edit", "Play", "Find", "Explore"}) {
      w.radio(std::string("?StartType:") + verb, verb, m_typeOption).at(126, y, 60, 10);
      y += 10;
    }
    const int priority = w.option("?Priority", "Process Priority").at(8, 102, 110, 24).use(m_priority).on(t).feq();
    w.radio("?Priority:Low", "Low", priority).at(12, 112, 30, 10);
    w.radio("?Priority:Normal", "Normal", priority).at(44, 112, 36, 10);
    w.radio("?Priority:High", "High", priority).at(82, 112, 30, 10);
    w.check("?Translate", "Translate command").at(122, 112, 100, 10).use(m_translate).on(t);
    t = w.tab("?Tab:Wait", "Wait", sheet).feq();
    m_waitCheck = w.check("?WaitCheck", "Wait for program end").at(8, 24, 120, 10).use(m_wait).on(t).feq();
    w.string("?WaitNote", "(Script continues only after program is finished)").at(8, 36, 200, 10).on(t);
    w.prompt("?StopWaiting:Prompt", "Stop waiting after").at(8, 52, 60, 10).on(t);
    m_secondsEntry = w.entry("?StopWaiting", "@n6").at(70, 50, 40, 12).use(m_seconds).on(t).feq();
    w.string("?StopWaiting:Note", "seconds, even if program is running.").at(114, 52, 120, 10).on(t);
    t = w.tab("?Tab:User", "Start as User", sheet).feq();
    m_userCheck = w.check("?AsUser", "Start as specific user").at(8, 24, 120, 10).use(m_asUser).on(t).feq();
    w.prompt("?User:Prompt", "User &Name:").at(8, 40, 50, 10).on(t);
    m_userEntry = w.entry("?User", "@s64").at(60, 38, 160, 12).use(m_user).on(t).feq();
    w.prompt("?Password:Prompt", "&Password:").at(8, 56, 50, 10).on(t);
    m_passwordEntry = w.entry("?Password", "@s64").password().at(60, 54, 160, 12).use(m_password).on(t).feq();
    w.prompt("?Domain:Prompt", "&Domain:").at(8, 72, 50, 10).on(t);
    m_domainEntry = w.entry("?Domain", "@s64").at(60, 70, 160, 12).use(m_domain).on(t).feq();
    // Stands below the sheet and not on a page, so it can be reached from all three tabs.
    m_close = w.button("?Close", "Cl&ose").at(190, 150, 45, 14).feq();
    // The focus starts off the tabs: a focused control on a page that is switched away from
    // would bring its page back.
    FirstField = m_close;
    Open();
    dependents();
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (isAcceptAllPass()) return ui::WindowManager::TakeAccepted();
    if (feq == m_waitCheck || feq == m_userCheck) {
      // The check has to be read into its variable first, because dependents() looks at the
      // variables and not at the controls.
      Update();
      dependents();
      return ui::Level::Notify;
    }
    if (feq == m_close) {
      Update();
      // All options are packed in one go from the members, so an option added to StartOptions
      // needs a line here and one in Init.
      StartOptions o;
      o.wait = m_wait != 0;
      o.asUser = m_asUser != 0;
      o.translate = m_translate != 0;
      o.priority = m_priority;
      o.windowMode = m_mode;
      o.startType = m_type;
      o.stopWaitingAfter = m_seconds;
      o.user = m_user;
      o.password = m_password;
      o.domain = m_domain;
      WriteStartOptions(o, SCR);
      // The template buffer gets the result as well, so both copies agree when the form goes on.
      if (TemplateModeHere()) files::OVD = SCR;
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

 private:
  void dependents() {
    ui::Window& w = window();
    // The time limit is for waiting alone, and the start type for not waiting, so exactly one of
    // the two is open at a time.
    w.setProp(m_secondsEntry, ui::Prop::Disable, m_wait ? 0 : 1);
    w.setProp(m_typeOption, ui::Prop::Disable, m_wait ? 1 : 0);
    for (int feq : {m_userEntry, m_passwordEntry, m_domainEntry}) w.setProp(feq, ui::Prop::Disable, m_asUser ? 0 : 1);
  }

  uint8_t m_wait = 0, m_asUser = 0, m_translate = 0;
  std::string m_priority, m_mode, m_type, m_user, m_password, m_domain;
  int32_t m_seconds = 0;
  int m_typeOption = 0, m_waitCheck = 0, m_secondsEntry = 0, m_userCheck = 0, m_userEntry = 0, m_passwordEntry = 0;
  int m_domainEntry = 0, m_close = 0;
};

// ---- the containing-text pickers ----------------------------------------------------------------

// The containing text's box takes what the fields it goes into hold.
constexpr const char* kChildTextPicture = "@s255";
// The picture is a literal and cannot follow the size of the fields. Should one of them change,
// the build stops here, so the picture is changed with it.
static_assert(decltype(files::ScriptingRec::WaitForWindow)::size() == 255 &&
              decltype(files::ScriptingRec::FocusOnWindow)::size() == 255);

// Edits the text that a window must contain. m_focus tells which field takes it: WaitForWindow for
// Set Focus, and FocusOnWindow for Wait and If Window, since each uses the other field for the
// window itself.
class GetChildWindow : public winclasses::RecordWindow {
 public:
  explicit GetChildWindow(bool focus)
      : RecordWindow(focus ? "UpdateScriptingGetChildFocus" : "UpdateScriptingGetChild"), m_focus(focus) {
    NoAnswer = ui::RequestCancelled;
  }

  ui::Level Init() override {
    files::GLOBALRESPONSE = 0;
    // The containing text is taken and kept whole: the field holds more than the 40 characters
    // a picker once showed (Edit as Text stores up to its size), and Close put back what it showed.
    m_text = rt::CLIP(m_focus ? SCR.WaitForWindow.view() : SCR.FocusOnWindow.view());
    // The list has to be filled before the window runs, which runChildPicker does. The user may
    // also type a text that is not offered.
    const std::string items = WindowTitleChoices(scheduler::ChildWindowList);
    ui::Window& w = window();
    w.setTitle("Advanced Settings");
    Place(220, 110, 220, 110);
    w.string("?Line1", "Many application windows contain at least some text that").at(6, 4, 208, 10);
    w.string("?Line2", "can be examined by Orvane.  This is typically").at(6, 14, 208, 10);
    w.string("?Line3", "the text on buttons and error messages.").at(6, 24, 208, 10);
    w.prompt("?Text:Prompt", "Window must contain this text:").at(6, 40, 208, 10);
    w.combo("?Text", items).picture(kChildTextPicture).at(6, 52, 208, 12).tip("Contents of window to locate").use(m_text);
    w.string("?Warn1", "Do not use this in conjunction with the \"~\" reversal").at(6, 70, 208, 10);
    w.string("?Warn2", "switch.").at(6, 80, 208, 10);
    m_close = w.button("?Close", "Cl&ose").at(170, 92, 45, 14).feq();
    return OpenInPlace();
  }

  ui::Level TakeAccepted() override {
    if (ui::ACCEPTED() == m_close && !isAcceptAllPass()) {
      // The text goes into the item on Close alone; a cancelled window leaves the field as it was.
      Update();
      const std::string& text = m_text;  // no more than the field holds: the box stops at its room
      if (m_focus)
        SCR.WaitForWindow = text;
      else
        SCR.FocusOnWindow = text;
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

 private:
  bool m_focus;
  std::string m_text;
  int m_close = 0;
};

}  // namespace

// One shared set of functions that ask the desktop about the pointer. The result is a reference
// that can be changed, so a function replaced here is used by each later caller.
PointerHost& pointerHost() {
  static PointerHost host{
      .position = [](int& x, int& y) { return os::mousePosition(x, y); },
      .windowUnder = [] { return os::windowUnderPointer(); },
      .controlUnder =
          [](os::WindowId top, int x, int y) {
            // The children are tested against the pointer one by one. The right and lower edges do
            // not belong to the rectangle: one that starts at 10 and is 5 wide covers 10 to 14.
            // With no hit the result is 0.
            os::WindowId found = 0;
            for (const os::TopWindow& child : os::listChildWindows(top)) {
              os::WindowRect r;
              if (os::windowRect(child.id, r) && x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
                found = child.id;  // the deepest one listed last wins
            }
            return found;
          },
      .text = [](os::WindowId id) { return os::windowTitle(id); },
      .className = [](os::WindowId id) { return os::windowClass(id); },
  };
  return host;
}

// Gives the window registry a form that has not run yet; UpdateScripting below creates one and
// runs it to its end.
std::unique_ptr<ui::WindowManager> makeUpdateScripting() { return std::make_unique<UpdateScriptingForm>(); }

int UpdateScripting() {
  return winclasses::RunWindow<UpdateScriptingForm>();
}

int UpdateScripting_GetAction() {
  GetActionWindow picker;
  (void)picker.Run();
  // The picker's own result is returned and not that of Run(), so callers can test it as yes or
  // no.
  return picker.result;
}

int UpdateScripting_StartProgram_Advanced() {
  return winclasses::RunWindow<StartProgramAdvanced>();
}

void SelectProgramFile() {
  // Has to be the first statement: it loads the template's item into SCR before the path is read
  // and copies the chosen program back as the function returns.
  TemplateMirror mirror;
  std::error_code ec;
  // The current folder belongs to the whole process and is changed here just so that the dialog
  // opens in the item's start folder. It is therefore noted first and restored at the end.
  const std::filesystem::path saved = std::filesystem::current_path(ec);
  const std::string folder = rt::CLIP(SCR.Path.view());
  // Errors go into ec and throw nothing: with a start folder that does not exist, the dialog opens
  // in the folder that was current.
  if (!folder.empty()) std::filesystem::current_path(folder, ec);
  std::string file = SCR.Command.str();
  // The program's path goes in whole or not at all (its folder, the start folder, is shorter).
  if (ui::FILEDIALOG("Select a Program", file, "All Files|*.*|Shell Scripts|*.sh") &&
      winclasses::fitsField("Command", SCR.Command.size(), file)) {
    SCR.Command = file;
    // A start folder that was entered by hand is kept; just a blank one is filled from the chosen
    // program.
    if (SCR.Path.isBlank()) SCR.Path = ProgramStartFolder(file);
  }
  // Empty when the current folder could not be read at the start, and then there is nothing to go
  // back to.
  if (!saved.empty()) std::filesystem::current_path(saved, ec);
}

int UpdateScriptingGetChild() {
  // false chooses the form for Wait and If Window; the function below passes true for Set Focus.
  return winclasses::RunWindow<GetChildWindow>(false);
}

int UpdateScriptingGetChildFocus() {
  return winclasses::RunWindow<GetChildWindow>(true);
}

}  // namespace ov::editors
