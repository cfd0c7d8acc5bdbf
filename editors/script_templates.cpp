/*
 * Lists the script templates with in-place New, Copy and Edit, and deletes the detail items of one
 * template. The list works through the shared OVT buffer: a button first loads the highlighted row
 * with UpdateBuffer, and the printing, item list or copy that follows starts from that record.
 * While the list is open it holds ScriptTemplateMode and ScriptTemplateThread, which Init saves
 * and Kill puts back. DeleteScriptTemplateDetails takes its template from OVT.WIZ_ID, gathers the
 * items first and then deletes them one per progress step inside a transaction.
 */
#include "editors/script_templates.h"

#include <climits>
#include <cstddef>
#include <vector>

#include "datalib/files.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "editors/explore_binding.h"
#include "editors/script_item_list.h"
#include "editors/script_items.h"
#include "platform/files/file.h"
#include "platform/files/view_manager.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/help_key.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "winclasses/own_events.h"
#include "winclasses/record_window.h"
#include "winclasses/worded_refusals.h"

namespace ov::editors {

std::function<rt::Err(const files::ScriptingRec&)> templateDetailBeforeDelete;

using files::OVD;
using files::OVT;
using rt::Err;

namespace {

// One row of the list's queue. The ID and the file name are held besides the description because
// the explorer offers them as columns too.
struct TemplateRow {
  rt::String<60> Description;
  int32_t WIZ_ID = 0;
  rt::String<255> DOSFilename;
};
// The labels here are the ones the sort orders and explorer columns in Init refer to, such as
// "OVT:DOSFilename". The lengths repeat those of TemplateRow, so a change to the struct has to be
// made here as well.
const rt::FieldDesc kTemplateRowFields[] = {
    {"OVT:Description", rt::FieldType::String, 60, 0, offsetof(TemplateRow, Description)},
    {"OVT:WIZ_ID", rt::FieldType::Long, 4, 0, offsetof(TemplateRow, WIZ_ID)},
    {"OVT:DOSFilename", rt::FieldType::String, 255, 0, offsetof(TemplateRow, DOSFilename)},
};
const rt::RecordDesc kTemplateRow{"TemplateRow", kTemplateRowFields, sizeof(TemplateRow)};

// A template's name is its own: one differing only in letter case is the same name (the name key
// ignores case), and the refusal names it.
void wordTemplateRefusals() {
  // The callback reads OVT when a refusal occurs, so the message quotes the name held in the
  // buffer at that moment. Message ids other than DuplicateKey give an empty string.
  winclasses::wordRefusals(files::Access_SCRIPTTEMPLATES, "Script Templates", [](db::Msg id) -> std::string {
    if (id != db::Msg::DuplicateKey) return {};
    return "There is already a template named \"" + OVT.Description.str() +
           "\" (names that differ only in letter case are the same). Type another name.";
  });
}

class TemplateBrowse : public ui::BrowseClass {
 public:
  // True while copy() runs its insert. PrimeRecord then asks the base class not to clear the
  // record, so the values of the highlighted template stay in the buffer as the start of the new
  // one.
  bool copying = false;
  // New starts empty; Copy starts from the highlighted template.
  Err PrimeRecord(bool suppressClear) override { return ui::BrowseClass::PrimeRecord(suppressClear || copying); }
};

class BrowseScriptTemplatesWindow : public winclasses::RecordList {
 public:
  BrowseScriptTemplatesWindow()
      : RecordList("BrowseScriptTemplates"), m_view(files::Access_SCRIPTTEMPLATES), m_actions(*this) {
    NoAnswer = ui::RequestCancelled;
  }

  ui::Level Init() override {
    wordTemplateRefusals();
    // When the request is not taken, Init leaves before the template mode is touched. m_modeSet is
    // still false then, and Kill has nothing to put back.
    if (!TakeListRequest()) return ui::Level::Notify;
    m_previousMode = ScriptTemplateMode;
    m_previousThread = ScriptTemplateThread;
    ScriptTemplateMode = 1;
    ScriptTemplateThread = ui::THREAD();
    // Set before the files are opened, so that a Kill after a failed OpenRelations also restores
    // the previous mode and thread.
    m_modeSet = true;
    if (!OpenRelations({&files::Relate_SCRIPTTEMPLATES})) return ui::Level::Fatal;

    ui::Window& w = window();
    w.setTitle("Script Templates");
    ui::setHelpId(w, "BrowseScriptWizards");
    // From the menu it is a list of the frame's; asked to select, it is a window of its own over
    // the form or list that waits for its answer (a child of the frame would open behind them).
    if (Request != ui::SelectRecord) w.kind(ui::WindowKind::Mdi);
    Place(300, 190, 260, 150);
    w.sheet("?CurrentTab").at(4, 4, 292, 160);
    w.tab("?Tab:Description", "Description", w.feq("?CurrentTab"));
    m_list = w.add<ui::ListControl>(0, "?Browse:1")
                 .from(m_queue, kTemplateRow)
                 .format("80L(2)|M~Description~@s60@")  // a heading to sort and size the column from
                 .at(8, 20, 284, 140)
                 .feq();
    m_browse.Init(m_list, m_view, *this, &files::Relate_SCRIPTTEMPLATES);
    winclasses::addLocatedOrder(m_browse, m_stepDescription, files::OVT_K_Description, m_descriptionLocator,
                                "OVT:Description");
    winclasses::addLocatedOrder(m_browse, m_stepFile, files::OVT_K_DOSFilename, m_fileLocator, "OVT:DOSFilename");
    m_browse.SetSort(1);
    m_explorer.columns = {
        {"OVT:Description", 80, "Description", "@s60", "Template name", 'L', true, false, false, true},
        {"OVT:WIZ_ID", 40, "ID", "@n13", "Template ID", 'R', false, false, false, true},
        {"OVT:DOSFilename", 160, "File Name", "@s255", "File name of the template", 'L', false, false, false, true},
    };
    m_browse.AddEditControl(1);
    m_browse.InsertControl = w.button("?Insert", "&New").at(4, 170, 32, 14).feq();
    m_copy = w.button("?Copy", "Cop&y").at(38, 170, 32, 14).feq();
    m_browse.ChangeControl = w.button("?Change", "&Edit").at(72, 170, 32, 14).feq();
    m_browse.DeleteControl = w.button("?Delete", "&Delete").at(106, 170, 32, 14).feq();
    m_print = w.button("?Print", "&Print").tip("Print information").at(140, 170, 32, 14).feq();
    // The items of a template are edited in the script item list, which works on the template's
    // items while this list is open.
    m_items = w.button("?Items", "Scrip&t").tip("Edit the template's script items").at(174, 170, 32, 14).feq();
    m_browse.RowControls = {m_print, m_items};
    m_browse.SelectControl = w.button("?Select", "&Select").at(216, 170, 36, 14).feq();
    CancelControl = w.button("?Close", "Cl&ose").at(256, 170, 36, 14).feq();
    // The Select button is shown just when the list was opened to choose a template. From the menu
    // it stays hidden and the browse is not in selecting mode.
    if (Request != ui::SelectRecord) w.setProp(m_browse.SelectControl, ui::Prop::Hide, 1);
    m_browse.Selecting = Request == ui::SelectRecord;
    m_copyItem = m_browse.Popup.AddItem("Cop&y");
    // The popup's Copy entry stands in for the Copy button, so both ways lead to the same Accepted
    // event in takeEvent.
    m_browse.Popup.AddItemMimic(m_copyItem, m_copy);
    AddItem(m_actions);
    // The binding comes in two halves: Bind ties the browse, query, explorer and layout file
    // together before the window opens, and Opened follows once the window exists and its position
    // is restored.
    m_binding.Bind(*this, m_browse, m_query, m_explorer, m_state, ".\\POSITION.INI");
    AddItem(m_browse);
    Open();
    KeepPosition();
    m_binding.Opened();
    updateCopy();
    return ui::Level::Benign;
  }

  // New, Copy and Edit edit the name in place: the list has no form.
  int CallForm(int /*number*/) override { return ui::RequestCancelled; }

  // The template mode the list set ends once its files are closed.
  ui::Level Kill() override {
    // A second Kill stops here, so the saved mode is not written back again over a value set by
    // someone else in the meantime.
    if (Dead) return ui::Level::Notify;
    const ui::Level rv = RecordList::Kill();
    if (m_modeSet) {
      ScriptTemplateMode = m_previousMode;
      ScriptTemplateThread = m_previousThread;
    }
    m_modeSet = false;
    return rv;
  }

  void takeEvent() {
    const int event = ui::EVENT();
    const int feq = ui::FIELD();
    // New starts a template with no source, so the owner becomes 0. The test on copying keeps the
    // ID that copy() has just stored when its insert is what is running.
    if (event == ui::EVENT::Accepted && feq == m_browse.InsertControl && !m_browse.copying) NewScriptItemOwner = 0;
    if (event == ui::EVENT::Accepted && feq == m_copy) copy();
    // UpdateBuffer has to succeed first, since it brings the highlighted template into OVT. With
    // an empty list nothing is printed.
    if (event == ui::EVENT::Accepted && feq == m_print && m_browse.Records() > 0 &&
        m_browse.UpdateBuffer() == Err::None)
      PrintCurrentScript(1);
    if (event == ui::EVENT::Accepted && feq == m_items && m_browse.Records() > 0 &&
        m_browse.UpdateBuffer() == Err::None) {
      (void)BrowseScripting();
      // Brings the focus back to the list after the script item list has closed.
      window().select(m_list);
    }
  }

 private:
  void updateCopy() { EnableCopy(m_browse, m_copy, m_copyItem); }

  void copy() {
    if (m_browse.Records() == 0 || m_browse.UpdateBuffer() != Err::None) return;
    // The source ID is taken while OVT still holds the highlighted template, before Ask starts the
    // new record. The copying flag spans just the Ask call, so a later New starts empty again.
    NewScriptItemOwner = OVT.WIZ_ID;
    m_browse.copying = true;
    (void)m_browse.Ask(ui::InsertRecord);
    m_browse.copying = false;
  }

  rt::Queue<TemplateRow> m_queue;
  db::ViewManager m_view;
  TemplateBrowse m_browse;
  winclasses::OwnEvents<BrowseScriptTemplatesWindow> m_actions;
  ui::StepStringClass m_stepDescription, m_stepFile;
  ui::StepLocatorClass m_descriptionLocator, m_fileLocator;
  ui::QueryClass m_query;
  BoundExplorer m_explorer;
  ExploreState m_state;
  ExploreBinding m_binding;
  std::string m_copyItem;
  uint8_t m_previousMode = 0;
  int m_previousThread = 0;
  bool m_modeSet = false;
  int m_list = 0, m_copy = 0, m_print = 0, m_items = 0;
};

}  // namespace

std::unique_ptr<ui::WindowManager> makeBrowseScriptTemplates() {
  return std::make_unique<BrowseScriptTemplatesWindow>();
}

int BrowseScriptTemplates() {
  return winclasses::RunWindow<BrowseScriptTemplatesWindow>();
}

void DeleteScriptTemplateDetails() {
  const int32_t id = OVT.WIZ_ID;
  // An ID of 0 means that no template is in the buffer, and nothing is opened or deleted.
  if (id == 0) return;
  if (files::Access_SCRIPTTEMPLATES.Open() != Err::None) return;
  if (files::Access_SCRIPTTEMPLATEDETAILS.Open() != Err::None) {
    (void)files::Access_SCRIPTTEMPLATES.Close();
    return;
  }
  // The walk and the deletes below both go through the global OVD buffer, so the caller's record
  // is kept and put back at the end.
  const files::ScriptingRec saved = OVD;
  std::vector<files::ScriptingRec> items;
  files::SCRIPTTEMPLATEDETAILS.clear();
  OVD.WIZ_ID = id;
  // The lowest possible sequence places the start in front of the template's first item, even one
  // with a negative sequence. The walk stops at the first record of another template. Items are
  // collected before deleting, so that the deletes do not disturb the position of the walk.
  OVD.Sequence = INT32_MIN;
  Err err = files::SCRIPTTEMPLATEDETAILS.setFrom(files::OVD_K_WIZ_ID);
  while (err == Err::None && (err = files::SCRIPTTEMPLATEDETAILS.next()) == Err::None && OVD.WIZ_ID == id)
    items.push_back(OVD);
  // When the transaction cannot be started the deletes go ahead without one. The flag then decides
  // whether there is something to commit or roll back, and whether the message may say that
  // nothing was changed.
  const bool inTransaction = db::LOGOUT(1, {&files::SCRIPTTEMPLATEDETAILS}) == Err::None;
  size_t done = 0;
  Err failed = Err::None;
  ui::ProgressWindow progress(
      "Processing Records",
      [&](ui::ProgressWindow& p) {
        p.setText("Deleting Script");
        // Covers a template without items. With three items, the first two calls return More and
        // the third returns Done, with done counting 1, 2 and 3.
        if (done >= items.size()) return ui::ProgressWindow::Step::Done;
        OVD = items[done];
        // The record is fetched again by its key because deleteRecord works on the file's current
        // record, not on the collected copy.
        Err e = files::SCRIPTTEMPLATEDETAILS.get(files::OVD_K_WIZ_ID);
        if (e == Err::None && templateDetailBeforeDelete) e = templateDetailBeforeDelete(OVD);
        if (e == Err::None) e = files::SCRIPTTEMPLATEDETAILS.deleteRecord();
        if (e != Err::None) {
          failed = e;
          return ui::ProgressWindow::Step::Done;
        }
        p.setProgress(static_cast<int64_t>(++done), static_cast<int64_t>(items.size()));
        return done < items.size() ? ui::ProgressWindow::Step::More : ui::ProgressWindow::Step::Done;
      },
      "DeleteScriptTemplateDetails");
  (void)progress.Run();
  // A cancelled run leaves failed at None, so it takes the commit branch below just as a completed
  // run does.
  if (failed != Err::None) {
    // A half-deleted template is worse than none deleted: the deletes are undone.
    const std::string why = rt::ERROR();
    if (inTransaction) (void)db::ROLLBACK();
    ui::MESSAGE("The template's items were not deleted:\r\n" + why +
                    (inTransaction ? "\r\nNothing was changed." : ""),
                "Process:View", ui::Icon::Exclamation);
  } else if (inTransaction) {
    (void)db::COMMIT();
  }
  // Restored after success and failure alike, since both paths meet here.
  OVD = saved;
  (void)files::Access_SCRIPTTEMPLATEDETAILS.Close();
  (void)files::Access_SCRIPTTEMPLATES.Close();
}

}  // namespace ov::editors
