/*
 * Edits e-mail messages in a form and lists them in a browse window that can queue one for sending
 * or pick one for a script step. Both windows work through the shared record buffer M_: the form's
 * controls are bound to its fields, so handlers call Update to bring the screen into M_, change
 * it, then display it again. layOut shows the controls that suit the mail type and format found in
 * M_. Saving or selecting a message copies its number and title into the script item's buffers.
 * Contact and category lookups hand their choice back through C_ and CC.
 */
#include "dialogs/messages.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "dialogs/contact_categories.h"
#include "dialogs/contacts.h"
#include "dialogs/message_layout.h"
#include "editors/explore_binding.h"
#include "platform/files/view_manager.h"
#include "platform/rt/date_time.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/globals.h"
#include "scheduler/variables.h"
#include "scheduler/message_sending.h"
#include "scheduler/open_window_list.h"
#include "scheduler/script_queue.h"
#include "scheduler/services.h"
#include "scheduler/window_utils.h"
#include "winclasses/qv_mouse_wheel_class.h"
#include "winclasses/record_window.h"
#include "winclasses/field_room.h"

namespace ov::dialogs {

namespace {

using files::C_;
using files::CC;
using files::M_;

// Put into EmailTo when a message goes to a contact category and To is blank, so that the
// recipient field does not stay empty.
constexpr const char* kNoRecipient = "N/A";

// The message written last, which the history key brings back (for this run of the program).
files::MessageRec lastMessage;

// The message becomes the one the script item being edited sends.
void linkToScriptItem() {
  const std::string title = messageLinkTitle(M_.Subject.str(), M_.EmailTo.str());
  files::SCR.EmailID = M_.EmailID;
  files::SCR.WindowTitleToCheckFor = title;
  files::OVD.EmailID = M_.EmailID;
  files::OVD.WindowTitleToCheckFor = title;
}

// Whether the M_ buffer holds what is stored under its number, field by field.
bool storedAsShown() {
  // The read below goes by the number in M_ and overwrites that same buffer, so what the form
  // shows is set aside first.
  const files::MessageRec shown = M_;
  bool same = false;
  // A record that cannot be read leaves the answer false: a message that is not stored counts as
  // different from the one shown.
  if (files::MESSAGES.get(files::M_KeyEmailID) == rt::Err::None) {
    same = true;
    for (const rt::FieldDesc& f : files::Desc_MESSAGES.fields)
      if (rt::fieldText(&M_, f) != rt::fieldText(&shown, f)) same = false;
  }
  // Put back whether or not the read worked; otherwise the user's unsaved edits would be replaced
  // by the stored values.
  M_ = shown;
  return same;
}

// ---- the form -----------------------------------------------------------------------------------

class UpdateMessagesForm : public winclasses::RecordForm {
 public:
  // A contactId of 0 means that no contact is preset; another value makes Init fill the recipient
  // from that contact.
  explicit UpdateMessagesForm(int32_t contactId)
      : RecordForm("UpdateMessages", files::Relate_MESSAGES), m_contactId(contactId) {}

  // The order matters: the request is taken and the files are opened before a record is primed,
  // the controls are declared before the history loop walks them, and the contact and layout steps
  // come after Open because they refresh the window.
  ui::Level Init() override {
    TakeFormRequest();
    HistoryKey = winclasses::kHistoryKey;
    if (!OpenRelations({&files::Relate_MESSAGES, &files::Relate_CONTACT})) return ui::Level::Fatal;
    // A message number already reserved is used as it is; PrimeInsert runs just when there is no
    // reservation. If it fails, the form ends before a window is built.
    if (!files::Access_MESSAGES.hasReservation() && PrimeInsert() != rt::Err::None) return ui::Level::Fatal;

    ui::Window& w = Place(364, 200, 364, 178);
    m_sheet = w.sheet("?CurrentTab").at(4, 4, 356, 172).feq();
    declareGeneral(w);
    declareMessage(w);
    declareOverrides(w);
    m_sendNow = w.button("?SendNow", "Sen&d Now").at(4, 182, 50, 14).icon("MAIL.ICO").feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(266, 182, 45, 14).icon("ok.ico").feq();
    CancelControl = w.button("?Cancel", "Cancel").at(314, 182, 45, 14).icon("cancel.ico").feq();
    for (int feq : w.fields()) {
      ui::Control* c = w.control(feq);
      if (c && c->takesInput() && c->binding().isBound()) {
        const rt::FieldDesc* f = fieldOf(*c);
        // The lambda holds the field's description, not a value: lastMessage is read when the
        // history key is pressed, so the form offers whatever was written last by then. Values
        // travel as text, which lets one lambda serve fields of different types.
        if (f) AddHistoryField(feq, [f] { rt::setFieldText(&M_, *f, rt::fieldText(&lastMessage, *f)); });
      }
    }
    w.setTitle(FormTitle("E-mail Message"));
    Open();
    FormOpened();
    Required.AddField(m_to, "M_:EmailTo", "Recipient (Email Address)", "", "To (Email Address)", true);
    Required.AddField(m_mergeFile, "M_:MergeFile", "External mail merge file in CSV format", "", "Merge file", true);
    Required.AddField(m_subject, "M_:Subject", "Subject", "", "Subject", true);
    InitTabs();
    m_wheel.Init();
    // Taken before layOut, which fills blank fields from the last-used values: an address that
    // came from the contact is then no longer blank and is kept.
    if (m_contactId != 0) takeContact();
    layOut();
    return ui::Level::Benign;
  }

  // A view or a delete sends nothing either.
  void StyleReadOnly() override {
    RecordForm::StyleReadOnly();
    window().setProp(m_sendNow, ui::Prop::Disable, 1);
  }

  // The OK pass leaves the controls as they are.
  void Reset(bool force) override {
    // Read-only styling is applied again after a reset, which keeps Send Now disabled too, since
    // StyleReadOnly is overridden above.
    ui::WindowManager::Reset(force);
    if (!isAcceptAllPass() && ReadOnly()) StyleReadOnly();
  }

  ui::Level TakeNewSelection() override {
    if (ui::FIELD() == m_sheet) {
      // Selecting a tab also raises this event. In a read-only form the focus then goes to Cancel
      // instead of resting on the tab sheet.
      Tabs.ColourTabs();
      if (ReadOnly()) ui::SELECT(CancelControl);
    }
    // Moving through the drop list changes the layout at once, without waiting for the entry to be
    // accepted. layOut reads M_ and not the controls, so Update has to come first.
    if (Editing() && (ui::FIELD() == m_mailType || ui::FIELD() == m_mailFormat)) {
      Update();
      layOut();
    }
    return ui::WindowManager::TakeNewSelection();
  }

  // OK is handled first, then the passes that must not trigger lookups are handed on, and after
  // that each control has its own branch. These branches begin with Update, so that edits not yet
  // in M_ are not lost when the window is displayed again.
  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == OkControl && Editing()) {
      Update();
      // An incomplete form stops here, before anything is remembered or written. remember runs
      // ahead of the base call, while M_ holds the values just taken from the screen.
      if (Required.Incomplete(false)) return ui::Level::Notify;
      remember();
      return ui::WindowManager::TakeAccepted();
    }
    // While OK runs through the controls, and in a read-only form, the branches below are skipped:
    // otherwise accepting a field again could look up a contact, open a file dialog or send the
    // message.
    if (isAcceptAllPass() || ReadOnly()) return ui::WindowManager::TakeAccepted();
    if (feq == m_mailType || feq == m_mailFormat) {
      Update();
      layOut();
      return ui::Level::Notify;
    }
    if (feq == m_to) {
      Update();
      // Runs when the address is accepted, so the Name field can be filled while the user is still
      // in the form.
      findContactByAddress();
      return ui::Level::Notify;
    }
    if (feq == m_category) {
      Update();
      // A recipient already entered is kept; the placeholder goes into a blank To alone.
      if (!M_.EmailToGroup.isBlank() && M_.EmailTo.isBlank()) M_.EmailTo = kNoRecipient;
      window().display();
      return ui::Level::Notify;
    }
    if (feq == m_categoryLookup) {
      Update();
      // The request is set just before the call because the called window takes it from this
      // global. The category chosen comes back in the CC buffer, which is read only when the
      // window reports completion.
      files::GLOBALREQUEST = ui::SelectRecord;
      if (SelectContactCategories() == ui::RequestCompleted) {
        M_.EmailToGroup = CC.ContactCategory;
        if (M_.EmailTo.isBlank()) M_.EmailTo = kNoRecipient;
      }
      Reset(true);
      return ui::Level::Notify;
    }
    if (feq == m_contactLookup) {
      Update();
      files::GLOBALREQUEST = ui::SelectRecord;
      // The chosen contact is in C_ when the window completes. After a cancel the message keeps
      // its recipient, whatever row was highlighted.
      if (BrowseContacts() == ui::RequestCompleted) takeContactInBuffer();
      window().display();
      return ui::Level::Notify;
    }
    if (feq == m_attachment) {
      Update();
      // A message with an attachment and no subject takes the attachment text as its subject,
      // which also satisfies the required Subject field. A subject already typed stays.
      if (!M_.Attachment.isBlank() && M_.Subject.isBlank()) M_.Subject = M_.Attachment.str();
      window().display();
      return ui::Level::Notify;
    }
    if (feq == m_attachLookup) {
      Update();
      std::vector<std::string> chosen;
      // Left empty when namesForList turns the selection down. The assignment stands after && so
      // that it runs once the dialog was confirmed; a cancelled dialog and a refused selection
      // both leave the list alone.
      std::optional<std::vector<std::string>> names;
      if (ui::FILEDIALOG("Choose a File", chosen, "All Files|*.*", ui::FILE_::Multi | ui::FILE_::LongName) &&
          (names = winclasses::namesForList(chosen, "E-mail"))) {
        // Built at full length in a string and measured before it goes to the record field, so an
        // overlong list is refused as a whole. In a field of 255 characters, a list of 250 and a
        // name of 8 would need 250 + 2 + 8 = 260, and the old list stays.
        const std::string list = appendAttachments(M_.Attachment.str(), *names);
        if (list.size() > M_.Attachment.size())
          (void)ui::MESSAGE("The attachment list holds " + std::to_string(M_.Attachment.size()) +
                                " characters; with the chosen files it would have " + std::to_string(list.size()) +
                                ". The chosen files were not added.",
                            "E-mail", ui::Icon::Exclamation);
        else
          M_.Attachment = list;
      }
      window().display();
      return ui::Level::Notify;
    }
    if (feq == m_mergeLookup) {
      Update();
      // The dialog starts from the present value. The result reaches the record when the dialog is
      // confirmed and the name fits the field, so a cancel or an overlong name changes nothing.
      std::string file = M_.MergeFile.str();
      if (ui::FILEDIALOG("Select Mail Merge File", file, "All Files|*.*", ui::FILE_::LongName) &&
          winclasses::fitsField("Merge file", M_.MergeFile.size(), file))
        M_.MergeFile = file;
      window().display();
      return ui::Level::Notify;
    }
    if (feq == m_htmlLookup) {
      Update();
      std::string file = M_.HTMLFile.str();
      if (ui::FILEDIALOG("Select HTML File", file, "HTML files|*.html|HTM files|*.htm|All files|*.*", ui::FILE_::LongName) &&
          winclasses::fitsField("HTML file", M_.HTMLFile.size(), file))
        M_.HTMLFile = file;
      window().display();
      return ui::Level::Notify;
    }
    if (feq == m_textLookup) {
      Update();
      // The text file's name lives in HTMLFile, the same field the HTML file uses; the mail format
      // decides which of the two it is. Switching between these formats therefore keeps the name.
      std::string file = M_.HTMLFile.str();
      if (ui::FILEDIALOG("Select text file", file, "Text|*.TXT|All Files|*.*", ui::FILE_::KeepDir | ui::FILE_::LongName) &&
          winclasses::fitsField("Text file", M_.HTMLFile.size(), file)) {
        M_.HTMLFile = file;
        window().display();
      }
      return ui::Level::Notify;
    }
    if (feq == m_sendNow) {
      // sendNow compares and sends what is in M_, so the control being edited must be brought in
      // first.
      Update();
      sendNow();
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  // Surrounds the base class's write: adjustments to M_ come before it, and whatever depends on
  // its success comes after it.
  ui::Level TakeCompleted() override {
    if (ViewOnly()) {  // a message shown read-only is written nowhere
      SetResponse(ui::RequestCompleted);
      return ui::Level::Benign;
    }
    // After the OK pass has taken every field from the screen: a mail merge goes to its file.
    if (!Deleting()) {
      // Done here and not when OK is pressed, because the OK pass would overwrite both fields from
      // their hidden controls. A merge from list.csv with the subject "Offer" then gets the title
      // "Offer - list.csv", and the list shows the file as recipient.
      if (mailKind(M_.MailType.str()) == MailKind::MailMerge) {
        M_.EmailTo = M_.MergeFile.str();
        M_.EmailToName = M_.MergeFile.str();
      }
      linkToScriptItem();
    }
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    // Response tells whether the write went through. Only then is the link set again, from the
    // buffer as the write left it, and the message kept for the history key; a failed write leaves
    // the earlier history in place.
    if (Response == ui::RequestCompleted && !Deleting()) {
      linkToScriptItem();
      lastMessage = M_;
    }
    return rv;
  }

  void KillParts() override { m_wheel.Kill(); }

 private:
  // Several controls share a place: To and Category stand in one row, Merge file and Name in
  // another, and the notes lie where the copy fields begin. layOut must run before the user works
  // with the form, since it hides those the mail type does not use. A control added here for one
  // type needs its number kept and an entry in layOut.
  void declareGeneral(ui::Window& w) {
    const int tab = w.tab("?Tab:General", "General", m_sheet).feq();
    w.string("?RequiredHint", "* indicates required field").at(10, 20, 120, 10).on(tab);
    w.prompt("?M_:MailType:Prompt", "&Mail type:").at(10, 34, 50, 10).on(tab);
    // These texts are what gets stored and what mailKind compares, so both must change together.
    // "E-mail" has no comparison of its own there: it is reached as the default.
    m_mailType = w.dropList("?M_:MailType", "E-mail|News|Mass Mailing|Mail Merge|Mail Script").at(64, 32, 80, 12)
                     .tip("Mail Type").use(M_.MailType).on(tab).feq();
    w.prompt("?M_:MailFormat:Prompt", "Mail &format").at(160, 34, 50, 10).on(tab);
    // "HTML" and "Binary" have no file entry of their own; messageBody treats them like "Text", so
    // the message box is shown for them.
    m_mailFormat = w.dropList("?M_:MailFormat", "Text|HTML|HTML file|Text file|Binary").at(214, 32, 80, 12)
                       .tip("Mail format").use(M_.MailFormat).on(tab).feq();
    m_toPrompt = w.prompt("?M_:EmailTo:Prompt", "*&To:").at(10, 50, 50, 10).on(tab).feq();
    m_to = w.entry("?M_:EmailTo", "@s255").at(64, 48, 260, 12).required().msg("Recipient (Email Address)").use(M_.EmailTo).on(tab).feq();
    m_contactLookup = w.button("?ContactLookup", "...").at(326, 48, 14, 12).tip("Select Contact to email").on(tab).feq();
    m_categoryPrompt = w.prompt("?M_:EmailToGroup:Prompt", "Cate&gory:").at(10, 50, 50, 10).on(tab).feq();
    m_category = w.entry("?M_:EmailToGroup", "@s20").at(64, 48, 100, 12).msg("E-mail to Contact Group")
                     .tip("E-mail to Group (Contact Category)").use(M_.EmailToGroup).on(tab).feq();
    m_categoryLookup = w.button("?CategoryLookup", "...").at(166, 48, 14, 12).tip("Select Contact Category").on(tab).feq();
    m_mergePrompt = w.prompt("?M_:MergeFile:Prompt", "&Merge file:").at(10, 64, 50, 10).on(tab).feq();
    m_mergeFile = w.entry("?M_:MergeFile", "@s255").at(64, 62, 260, 12).required().tip("External mail merge file in CSV format")
                      .use(M_.MergeFile).on(tab).feq();
    m_mergeLookup = w.button("?MergeLookup", "...").at(326, 62, 14, 12).on(tab).feq();
    m_namePrompt = w.prompt("?M_:EmailToName:Prompt", "&Name:").at(10, 64, 50, 10).on(tab).feq();
    m_name = w.entry("?M_:EmailToName", "@s255").at(64, 62, 260, 12).msg("Recipient (Email Address)")
                 .use(M_.EmailToName).on(tab).feq();
    m_mergeNote = w.string("?MergeNote", "The mail merge file must be a comma-delimited list of recipient names and e-mail addresses.")
                      .at(10, 78, 330, 10).on(tab).feq();
    m_scriptNote1 = w.string("?ScriptNote1", "The mail script file must be a comma-delimited list of recipient names, e-mail addresses,")
                        .at(10, 78, 330, 10).on(tab).feq();
    m_scriptNote2 = w.string("?ScriptNote2", "subjects, text files, and attachments.").at(10, 88, 330, 10).on(tab).feq();
    m_ccPrompt = w.prompt("?M_:CC:Prompt", "&CC:").at(10, 92, 50, 10).on(tab).feq();
    m_cc = w.entry("?M_:CC", "@s255").at(64, 90, 260, 12).msg("Carbon Copy").use(M_.CC).on(tab).feq();
    m_bccPrompt = w.prompt("?M_:BCC:Prompt", "&BCC:").at(10, 106, 50, 10).on(tab).feq();
    m_bcc = w.entry("?M_:BCC", "@s255").at(64, 104, 260, 12).msg("Blind Carbon Copy").use(M_.BCC).on(tab).feq();
    w.prompt("?M_:Subject:Prompt", "*&Subject:").at(10, 120, 50, 10).on(tab);
    m_subject = w.entry("?M_:Subject", "@s255").at(64, 118, 260, 12).required().msg("Subject").use(M_.Subject).on(tab).feq();
    w.prompt("?M_:Attachment:Prompt", "Attac&hment(s):").at(10, 134, 50, 10).on(tab);
    m_attachment = w.entry("?M_:Attachment", "@s255").at(64, 132, 260, 12).msg("Attachment file name")
                       .use(M_.Attachment).on(tab).feq();
    m_attachLookup = w.button("?AttachmentLookup", "...").at(326, 132, 14, 12).tip("Select file").on(tab).feq();
  }

  // Three alternatives for the message's content lie over each other on this tab: the text box,
  // the HTML file and the text file. layOut leaves one of them visible.
  void declareMessage(ui::Window& w) {
    const int tab = w.tab("?Tab:Message", "Message", m_sheet).feq();
    m_messagePrompt = w.prompt("?M_:Message:Prompt", "Message:").at(10, 20, 50, 10).on(tab).feq();
    // The box takes its width from the record description, so a change of the field's size carries
    // over. The lookup's result is used unchecked against null: the description must have a field
    // of this name.
    m_message = w.textBox("?M_:Message").at(10, 32, 336, 136).tip("Message").use({M_.Message, files::Desc_MESSAGES.find("Message")->width}).on(tab).feq();
    m_htmlPrompt = w.prompt("?HTMLFile:Prompt", "&HTML file name:").at(10, 22, 60, 10).on(tab).feq();
    m_htmlFile = w.entry("?HTMLFile", "@s255").at(74, 20, 250, 12).msg("HTML file to send as message")
                     .use(M_.HTMLFile).on(tab).feq();
    m_htmlLookup = w.button("?HTMLLookup", "...").at(326, 20, 14, 12).on(tab).feq();
    m_textPrompt = w.prompt("?TextFile:Prompt", "&Text file name:").at(10, 22, 60, 10).on(tab).feq();
    // Bound to the same field as the HTML file entry above, of which it is the counterpart for the
    // "Text file" format.
    m_textFile = w.entry("?TextFile", "@s255").at(74, 20, 250, 12).msg("Text file to send as message")
                     .use(M_.HTMLFile).on(tab).feq();
    m_textLookup = w.button("?TextLookup", "...").at(326, 20, 14, 12).on(tab).feq();
  }

  void declareOverrides(ui::Window& w) {
    const int tab = w.tab("?Tab:Overrides", "Overrides", m_sheet).feq();
    // An override's entry at `y`, its prompt to the left of it.
    const auto entry = [&](const std::string& name, std::string_view prompt, int y, std::string_view msg,
                           ui::Binding value) -> ui::Entry& {
      // The prompt sits two units lower than its entry to line up with the text: for y = 30 it is
      // placed at 32.
      w.prompt(name + ":Prompt", prompt).at(14, y + 2, 60, 10).on(tab);
      ui::Entry& control = w.entry(name, "@s128");
      control.at(78, y, 260, 12).msg(msg).use(value).on(tab);
      // Returned so that a caller can go on setting it up, as the news password does to hide what
      // is typed.
      return control;
    };
    w.group("?SenderGroup", "Sender").at(8, 20, 340, 46).on(tab);
    entry("?M_:Sender", "E-&mail address:", 30, "Mail:User", M_.Sender);
    entry("?M_:SenderName", "&Name:", 46, "Sender name", M_.SenderName);
    w.group("?MailGroup", "Mail ").at(8, 70, 340, 28).on(tab);
    entry("?M_:Mail:Server", "&Server:", 80, "Mail:Server", M_.Mail_Server);
    w.group("?NewsGroup", "News").at(8, 102, 340, 62).on(tab);
    entry("?M_:News:Server", "Ser&ver:", 112, "News:Server", M_.News_Server);
    entry("?M_:News:User", "&User:", 128, "News:User", M_.News_User);
    entry("?M_:News:Password", "&Password:", 144, "News:Password", M_.News_Password).password();
  }

  // The message field a control edits, for the history key.
  static const rt::FieldDesc* fieldOf(const ui::Control& c) {
    // A control is named "?" followed by its field, so "?M_:Subject" leads to "M_:Subject". The
    // two file entries do not follow this pattern and are both mapped to the one field they edit.
    // Init skips a control for which no description is found.
    std::string name = c.name();
    if (name.size() < 2 || name[0] != '?') return nullptr;
    if (name == "?HTMLFile" || name == "?TextFile") name = "?M_:HTMLFile";
    return files::Desc_MESSAGES.find(name.substr(1));
  }

  void show(std::initializer_list<int> feqs, bool on) {
    // The property says hidden while the argument says visible, hence the reversed 0 and 1.
    for (int feq : feqs) window().setProp(feq, ui::Prop::Hide, on ? 0 : 1);
  }

  // The controls the mail type and the mail format use; a blank field a type remembers is filled
  // with its last-used value.
  void layOut() {
    // Works from M_ alone, so a caller that reacts to a control must call Update first. It can run
    // any number of times: visibility is set both ways, and a field already filled is left as it
    // is.
    const MailKind kind = mailKind(M_.MailType.str());
    const MailTypeLayout l = mailTypeLayout(kind);
    show({m_toPrompt, m_to}, l.to);
    window().setProp(m_toPrompt, ui::Prop::Text, l.toIsNewsgroup ? "*Newsgroup:" : "*&To:");
    show({m_contactLookup}, l.contactButton);
    show({m_categoryPrompt, m_category, m_categoryLookup}, l.category);
    show({m_namePrompt, m_name}, l.name);
    show({m_ccPrompt, m_cc, m_bccPrompt, m_bcc}, l.ccBcc);
    show({m_mergePrompt, m_mergeFile, m_mergeLookup}, l.mergeFile);
    show({m_mergeNote}, l.mergeNote);
    show({m_scriptNote1, m_scriptNote2}, l.scriptNote);
    // Restricted to editing, so that viewing or deleting a message does not put remembered values
    // into its record.
    if (fillsFromLastUsed(kind) && Editing()) {
      // A value the field cannot hold whole is not offered: cut, it would name another category,
      // newsgroup or file.
      auto offer = [&](auto& field) {
        // What the user or a contact has already entered takes precedence over the remembered
        // value.
        if (!field.isBlank()) return;
        const std::string last = files::GETCONFIG(lastUsedKey(kind));
        // Measured without trailing blanks, which carry no meaning: "Friends" followed by 30
        // blanks counts as 7 characters and fits a 20-character category, though the raw text has
        // 37. A longer value leaves the field blank.
        if (rt::clipView(last).size() <= field.size()) field = last;
      };
      switch (rememberedField(kind)) {
        case RememberedField::To: offer(M_.EmailTo); break;
        case RememberedField::Category: offer(M_.EmailToGroup); break;
        case RememberedField::MergeFile: offer(M_.MergeFile); break;
      }
    }
    const MessageBody body = messageBody(M_.MailFormat.str());
    show({m_messagePrompt, m_message}, body == MessageBody::Text);
    show({m_textPrompt, m_textFile, m_textLookup}, body == MessageBody::TextFile);
    show({m_htmlPrompt, m_htmlFile, m_htmlLookup}, body == MessageBody::HtmlFile);
    // Brings the values filled in above onto the screen; hiding and showing alone would leave the
    // entries with their old content.
    window().display();
  }

  // OK: the value the mail type uses is the one its next new message starts with.
  void remember() {
    // Uses the same pair of lookups as layOut, rememberedField and lastUsedKey, so a value is read
    // back into the field it was taken from. A plain e-mail's address is written too, though
    // layOut does not offer it.
    const MailKind kind = mailKind(M_.MailType.str());
    std::string value;
    switch (rememberedField(kind)) {
      case RememberedField::To: value = M_.EmailTo.str(); break;
      case RememberedField::Category: value = M_.EmailToGroup.str(); break;
      case RememberedField::MergeFile: value = M_.MergeFile.str(); break;
    }
    // An empty value does not replace the one remembered earlier.
    if (!value.empty()) files::PUTCONFIG(lastUsedKey(kind), value);
  }

  void takeContactInBuffer() {
    // Expects the contact in C_. It replaces recipient and name even when they are filled, because
    // the contact was chosen on purpose; findContactByAddress is the one that respects an entered
    // name.
    M_.ContactID = C_.ClientID;
    M_.EmailTo = C_.Email.str();
    M_.EmailToName = C_.FirstName.str() + " " + C_.LastName.str();
  }

  void takeContact() {
    // When C_ already holds the contact, it is used as it stands and the file is not read. If the
    // read fails, the message keeps its recipient fields unchanged.
    if (C_.ClientID != m_contactId) {
      C_.ClientID = m_contactId;
      if (files::CONTACT.get(files::C_KeyClientID) != rt::Err::None) return;
    }
    takeContactInBuffer();
    window().display();
  }

  // An address typed in To that a contact has names the contact, unless a name was entered.
  void findContactByAddress() {
    if (M_.EmailTo.isBlank()) return;
    // An address is looked up whole: one longer than a contact's e-mail holds is nobody's, and
    // its first part must not name a contact whose address only begins so.
    const std::string address = M_.EmailTo.str();
    // The size of a fresh record's field is its capacity, so this compares the typed length with
    // what a contact can store.
    if (address.size() > files::ContactRec{}.Email.size()) return;
    // The lookup needs C_ for its key and its result. The copy is put back at the end, so a
    // contact that other code holds in this shared buffer survives the lookup.
    const files::ContactRec keep = C_;
    C_.Email = address;
    // The contact number is set together with the name: if a name was entered, neither is touched,
    // even when the address is found.
    if (files::CONTACT.get(files::C_KeyEmail) == rt::Err::None && M_.EmailToName.isBlank()) {
      M_.ContactID = C_.ClientID;
      M_.EmailToName = C_.FirstName.str() + " " + C_.LastName.str();
      window().display(m_name);
    }
    C_ = keep;
  }

  // Sends the message as the form shows it. The mail sender program reads the stored message,
  // so through it only a message stored as shown is sent.
  void sendNow() {
    // A new message is not stored yet, so the first test settles it without a read; a changed one
    // is found by storedAsShown. Without the mail client, edits that are not saved can be sent
    // directly from M_.
    if (files::EMAIL.USEMAPI && (Request == ui::InsertRecord || !storedAsShown())) {
      (void)ui::MESSAGE("The mail client sends the stored message.  Press OK to store this message, then send it "
                        "from the message list.",
                        "Mail Error", ui::Icon::Exclamation);
      return;
    }
    // Cleared so that a reason left by an earlier send cannot show up with this one.
    scheduler::SetVariable("", "MailError");  // what this send leaves there says why it failed
    // A named local, so it lives until the function returns and covers the send as well as the
    // message boxes after it.
    const scheduler::AttendedSend watched;
    const int32_t result = scheduler::SendMessageRecord(0, 1, 0);
    // Fetched before a message box opens, while the variable still holds what this send left. It
    // is shown under the failure text, and left out when empty.
    const std::string why = scheduler::TranslateVariable("MailError");
    if (result == 0)
      (void)ui::MESSAGE("Mail sent:  " + M_.EmailTo.str(), "Mail", ui::Icon::None, ui::BUTTON::Ok);
    else
      (void)ui::MESSAGE("Could not send:  " + M_.EmailTo.str() + (why.empty() ? "" : "\r\n\r\n" + why), "Mail Error",
                        ui::Icon::None, ui::BUTTON::Ok);
  }

  int32_t m_contactId = 0;
  winclasses::QVMouseWheelClass m_wheel;
  // Control numbers given out when Init declares the controls; they are 0 until then, so code that
  // uses them must run after the declarations.
  int m_sheet = 0, m_mailType = 0, m_mailFormat = 0;
  int m_toPrompt = 0, m_to = 0, m_contactLookup = 0;
  int m_categoryPrompt = 0, m_category = 0, m_categoryLookup = 0;
  int m_mergePrompt = 0, m_mergeFile = 0, m_mergeLookup = 0, m_mergeNote = 0, m_scriptNote1 = 0, m_scriptNote2 = 0;
  int m_namePrompt = 0, m_name = 0, m_ccPrompt = 0, m_cc = 0, m_bccPrompt = 0, m_bcc = 0;
  int m_subject = 0, m_attachment = 0, m_attachLookup = 0;
  int m_messagePrompt = 0, m_message = 0, m_htmlPrompt = 0, m_htmlFile = 0, m_htmlLookup = 0;
  int m_textPrompt = 0, m_textFile = 0, m_textLookup = 0;
  int m_sendNow = 0;
};

// ---- the list -----------------------------------------------------------------------------------

struct MessageRow {
  // One line of the list. It carries the columns shown and also ContactID, which the list's format
  // leaves out but the contact order needs for its locator.
  int32_t EmailID = 0;
  rt::String<255> EmailToName, EmailTo, Subject;
  int32_t LastDateSent = 0;
  rt::String<255> CC, BCC, Attachment;
  int32_t ContactID = 0;
};
// Ties field names to row members. The first eight stand in the order of the columns in the list's
// format string; moving one here without the other would put values under the wrong heading.
const winclasses::RowDesc<MessageRow> kMessageRow("MessageRow", {
    {"M_:EmailID", &MessageRow::EmailID},
    {"M_:EmailToName", &MessageRow::EmailToName},
    {"M_:EmailTo", &MessageRow::EmailTo},
    {"M_:Subject", &MessageRow::Subject},
    {"M_:LastDateSent", &MessageRow::LastDateSent},
    {"M_:CC", &MessageRow::CC},
    {"M_:BCC", &MessageRow::BCC},
    {"M_:Attachment", &MessageRow::Attachment},
    {"M_:ContactID", &MessageRow::ContactID},
});

// The position in this table is also the sort order: the entry at index i becomes order i + 1.
// "Controls" repeats the number key, so that choosing this tab still has an order of its own.
const winclasses::ListTab kMessageTabs[] = {
    {"?Tab:EmailID", "E-mail ID", &files::M_KeyEmailID, "M_:EmailID"},
    {"?Tab:Contact", "E-mail To (Contact)", &files::M_KeyContact, "M_:ContactID"},
    {"?Tab:Subject", "Subject", &files::M_KeySubject, "M_:Subject"},
    {"?Tab:LastDateSent", "Last Date Sent", &files::M_KeyLastDateSent, "M_:LastDateSent"},
    {"?Tab:Controls", "Controls", &files::M_KeyEmailID, "M_:EmailID"},
};
constexpr int kMessageTabCount = 5;
// The count sizes the member arrays of the window below; a tab added to the table without raising
// it is stopped at compile time.
static_assert(std::size(kMessageTabs) == kMessageTabCount);

class BrowseMessagesWindow : public winclasses::RecordList {
 public:
  BrowseMessagesWindow() : RecordList("BrowseMessages"), m_view(files::Access_MESSAGES) {}

  // Builds the list in dependent steps: the start check, then the controls, the sort orders, the
  // explorer's columns and the binding, and after Open what needs an open window.
  ui::Level Init() override {
    const auto& passwordValidation = scheduler::services().passwordValidation;
    const ui::Level start =
        StartList({&files::Relate_MESSAGES},
                  {"E-mail Messages", winclasses::ListFrame::ChildUnlessSelecting, 360, 196, 355, 176},
                  passwordValidation);
    // Any other outcome, such as a refused start, is handed back before a control is created.
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    m_sheet = w.sheet("?CurrentTab").at(4, 4, 352, 156).feq();
    for (int i = 0; i < kMessageTabCount; ++i) m_tabs[i] = w.tab(kMessageTabs[i].name, kMessageTabs[i].text, m_sheet).feq();
    m_list = w.add<ui::ListControl>(0, "?Browse:1")
                 .from(m_queue, kMessageRow)
                 .format("40R(2)|M~E-mail ID~C(0)@n11@100L(2)|M~E-mail To Name~@s254@100L(2)|M~E-mail To~@s254@"
                         "120L(2)|M~Subject~@s254@50R(2)|M~Last Sent~C(0)@d17@80L(2)|M~CC~@s254@"
                         "80L(2)|M~BCC~@s254@80L(2)|M~Attachment~@s254@")
                 .at(8, 20, 344, 136)
                 .feq();
    m_browse.Init(m_list, m_view, *this, &files::Relate_MESSAGES);
    for (int i = 0; i < kMessageTabCount; ++i) {
      const std::string field = kMessageTabs[i].locatorField;
      const bool numeric = field != "M_:Subject";
      // Orders by number or date step through numeric values, the subject order through text. Both
      // arrays have a place for every tab and one of the two is used: index 2 takes
      // m_stringSteps[2], the others take m_longSteps[i].
      ui::StepClass& step = numeric ? static_cast<ui::StepClass&>(m_longSteps[i]) : m_stringSteps[i];
      // Orders are added in table order, which is what makes the number i + 1 valid for SetSort.
      winclasses::addLocatedOrder(m_browse, step, *kMessageTabs[i].key, m_locators[i], field);
    }
    (void)m_browse.SetSort(1);
    // Lists the same fields as the row description, by the same names. The contact number is the
    // one column that does not appear in the list's own format.
    m_explorer.columns = {
        {"M_:EmailID", 40, "E-mail ID", "@n11", "E-mail ID", 'R', true, false, false, true},
        {"M_:EmailToName", 100, "E-mail To Name", "@s254", "Name of the recipient", 'L', true, false, false, true},
        {"M_:EmailTo", 100, "E-mail To", "@s254", "Address of the recipient", 'L', true, false, false, true},
        {"M_:Subject", 120, "Subject", "@s254", "Subject", 'L', true, false, false, true},
        {"M_:LastDateSent", 50, "Last Sent", "@d17", "Date last sent", 'R', true, false, false, true},
        {"M_:CC", 80, "CC", "@s254", "Copies to", 'L', true, false, false, true},
        {"M_:BCC", 80, "BCC", "@s254", "Blind copies to", 'L', true, false, false, true},
        {"M_:Attachment", 80, "Attachment", "@s254", "Attached files", 'L', true, false, false, true},
        {"M_:ContactID", 40, "Contact ID", "@n11", "Contact ID of the recipient", 'R', false, false, false, true},
    };
    m_send = w.button("?SendEmail", "Send E-&mail").at(4, 164, 56, 14).icon("MAIL.ICO")
                 .tip("Send highlighted e-mail message").feq();
    m_browse.SelectControl = w.button("?Select", "&Select").at(62, 164, 40, 14).feq();
    m_browse.InsertControl = w.button("?Insert", "&New").at(104, 164, 40, 14).feq();
    m_copy = w.button("?Copy", "Cop&y").at(146, 164, 40, 14).feq();
    m_browse.ChangeControl = w.button("?Change", "&Edit").at(188, 164, 40, 14).feq();
    m_browse.DeleteControl = w.button("?Delete", "&Delete").at(230, 164, 40, 14).feq();
    CancelControl = w.button("?Close", "Cl&ose").at(316, 180, 40, 14).icon("EXIT.ICO").feq();
    m_browse.Selecting = Request == ui::SelectRecord;
    // The window serves two purposes: opened to pick a message it offers Select and hides Send,
    // otherwise the reverse.
    if (Request == ui::SelectRecord)
      w.setProp(m_send, ui::Prop::Hide, 1);
    else
      w.setProp(m_browse.SelectControl, ui::Prop::Hide, 1);
    m_browse.AskProcedure = 1;
    m_browse.Popup.AddItem("Cop&y", "Copy");
    // The menu entry follows the Copy button, so the button's handler and its disabled state serve
    // both.
    m_browse.Popup.AddItemMimic("Copy", m_copy);
    m_binding.Bind(*this, m_browse, m_query, m_explorer, m_state, ".\\POSITION.INI");
    AddItem(m_browse);
    Open();
    scheduler::ApplyDatePicture(w, m_list, "d17");
    KeepPosition();
    m_binding.Opened();
    return ui::Level::Benign;
  }

  // The form is opened with 0, so a message added from the list starts without a preset contact.
  int CallForm(int /*number*/) override { return UpdateMessages(0); }

  ui::Level TakeEvent() override {
    const ui::Level rv = ui::WindowManager::TakeEvent();
    // The base call may have closed the window, so it is touched only while it is alive and open.
    // Copy is disabled while the list is empty, since it needs a highlighted message.
    if (!Dead && window().isOpen() && !isAcceptAllPass())
      window().setProp(m_copy, ui::Prop::Disable, m_browse.HasRecords() > 0 ? 0 : 1);
    return rv;
  }

  ui::Level TakeNewSelection() override {
    if (ui::FIELD() == m_sheet) {
      const int tab = static_cast<ui::Sheet*>(window().control(m_sheet))->selectedTab();
      // Turns the selected tab into its order number: the third tab, Subject, has index 2 and
      // gives order 3.
      for (int i = 0; i < kMessageTabCount; ++i)
        if (m_tabs[i] == tab) m_tabOrder = i + 1;
      m_explorer.EraseVisual();  // while the sorted column is still known
      // Dropping the column sort lets the tab's order take effect in the Reset that follows; while
      // one is active, chosenOrder would answer with the column's order.
      m_binding.clearColumnSort();
      Reset(true);
      ui::SELECT(m_list);
    }
    return ui::WindowManager::TakeNewSelection();
  }

  // The tab's order, or the column order while a column sort is active.
  void Reset(bool force) override {
    // The order is chosen before the base reset. If it changed, the reset is forced, because the
    // rows loaded so far are in the old order.
    const bool changed = m_browse.SetSort(m_binding.chosenOrder(m_tabOrder));
    ui::WindowManager::Reset(force || changed);
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_send) {
      queueSend();
      return ui::Level::Notify;
    }
    if (feq == m_copy) {
      m_browse.AskCopy();
      return ui::Level::Notify;
    }
    if (feq == m_browse.SelectControl && Request == ui::SelectRecord) {
      // The highlighted row is read into M_ before it is linked; if that fails, the script item
      // keeps its previous message. The base call then completes the selection.
      if (m_browse.UpdateBuffer() == rt::Err::None) linkSelected();
    }
    return ui::WindowManager::TakeAccepted();
  }

  ui::Level TakeWindowEvent() override {
    if (ui::EVENT() == ui::EVENT::GainFocus) ui::SELECT(m_list);
    // Reloads the list when the scheduler's refresh event arrives.
    if (ui::EVENT() == scheduler::kEventRefreshAll) m_browse.ResetSort(true);
    return ui::WindowManager::TakeWindowEvent();
  }

 private:
  // A one-step "Send Email" script for the highlighted message, due at once.
  void queueSend() {
    // Tested from left to right: with an empty list nothing is read, and the message number is
    // looked at after the highlighted record is in M_.
    if (!m_browse.HasRecords() || m_browse.UpdateBuffer() != rt::Err::None || M_.EmailID == 0) {
      (void)ui::MESSAGE("There is no e-mail message to send.", "Status", ui::Icon::None, ui::BUTTON::Ok);
      return;
    }
    scheduler::ScriptEntry& entry = scheduler::ActiveScriptQueue.buf;
    // The queue has one shared buffer for its entries, so it is emptied first; otherwise fields of
    // an earlier entry would travel along with this one.
    entry = scheduler::ScriptEntry{};
    entry.RECORD.Action = "Send Email";
    entry.RECORD.EmailID = M_.EmailID;
    entry.BYHAND = 1;  // the user asked: the mail client may ask back
    entry.DATE = rt::TODAY();
    entry.TIME = rt::CLOCK();
    // ADD puts the filled buffer into the queue. It comes before the message box, so the entry is
    // already waiting while the box is open, and the text speaks of queuing and not of a finished
    // send.
    scheduler::ActiveScriptQueue.ADD();
    scheduler::StatusBarNote = "Sending Email...";
    (void)ui::MESSAGE("The e-mail message has been queued for delivery.", "Status", ui::Icon::None, ui::BUTTON::Ok);
  }

  void linkSelected() {
    const std::string title = messageLinkTitle(M_.Subject.str(), M_.EmailTo.str());
    files::SCR.EmailID = M_.EmailID;
    files::SCR.WindowTitleToCheckFor = title;
    // The number and title go to SCR in any case, but to OVD only while the script templates
    // window is open. This differs from linkToScriptItem, which sets both without asking.
    if (scheduler::openWindowThread("BrowseScriptTemplates") != 0) {
      files::OVD.EmailID = M_.EmailID;
      files::OVD.WindowTitleToCheckFor = title;
    }
  }

  rt::Queue<MessageRow> m_queue;
  db::ViewManager m_view;
  winclasses::CopyBrowse m_browse;
  // Each tab has its step and locator at its own index, kept as members so that they last as long
  // as the browse that works with them.
  ui::StepLongClass m_longSteps[kMessageTabCount];
  ui::StepStringClass m_stringSteps[kMessageTabCount];
  ui::StepLocatorClass m_locators[kMessageTabCount];
  ui::QueryClass m_query;
  editors::BoundExplorer m_explorer;
  editors::ExploreState m_state;
  editors::ExploreBinding m_binding;
  int m_tabOrder = 1;  // the chosen tab's order
  int m_sheet = 0, m_tabs[kMessageTabCount] = {}, m_list = 0, m_send = 0, m_copy = 0;
};

}  // namespace

// Creates the form without running it, and without a preset contact.
std::unique_ptr<ui::WindowManager> makeUpdateMessages() { return std::make_unique<UpdateMessagesForm>(0); }

OV_DEFINE_RECORD_WINDOW(BrowseMessages, BrowseMessagesWindow)

int UpdateMessages(int32_t contactId) { return winclasses::RunWindow<UpdateMessagesForm>(contactId); }

}  // namespace ov::dialogs
