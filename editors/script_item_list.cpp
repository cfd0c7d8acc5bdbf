/*
 * Lets the user view, edit, reorder, import, export, clear and print the ordered items of one
 * script, which belongs to the task in SCH or, in template mode, to the template in OVT. The
 * window fixes the mode and the owner's ID when it opens, and the list, the sequencer and the item
 * form then work on the matching file. Changes are written as they are made, so Cancel for a hot
 * key or trigger script works by writing back a copy read at opening. Rows are named to the
 * sequencer by their stored sequence, not by their position on screen. The functions after the
 * window share the global record buffers with it, so the owner's record must be loaded before they
 * are called.
 */
#include "editors/script_item_list.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/requests.h"
#include "datalib/script_exchange.h"
#include "datalib/script_status.h"
#include "datalib/startup.h"
#include "editors/explore_binding.h"
#include "editors/item_sequence.h"
#include "editors/script_item_rows.h"
#include "editors/script_item_form.h"
#include "editors/script_items.h"
#include "editors/script_templates.h"
#include "editors/script_text_windows.h"
#include "editors/step_progress.h"
#include "editors/template_token_windows.h"
#include "editors/template_tokens.h"
#include "platform/files/view_manager.h"
#include "platform/report/output.h"
#include "platform/rt/date_time.h"
#include "platform/rt/process.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/others_change.h"
#include "platform/ui/progress_window.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "scheduler/services.h"
#include "scheduler/task_items.h"
#include "winclasses/colour_tab_class.h"
#include "winclasses/own_events.h"
#include "winclasses/record_window.h"

namespace ov::editors {

using files::SCH;
using files::SCR;
using rt::Err;

namespace {

constexpr int32_t kSelectedTabColour = 10987431;

// A question for a template token, asked through the host.

class ScriptItemBrowse : public ScriptItemRowsBrowse {
 public:
  using ScriptItemRowsBrowse::ScriptItemRowsBrowse;
  // Set by the window's copy() just before an insert. PrimeRecord reads it, and Ask drops it once
  // the insert is over, so the next plain insert starts from a cleared record again.
  bool copying = false;
  bool fromDropButton = false;
  // Where the rows come from: the items of a task (SCRIPTING) or of a template.
  ItemSequencer::Binding (*items)() = &ItemSequencer::scriptItems;
  // The task or template whose items are listed. It must belong to the same kind of owner as the
  // function in items, since Ask passes both to the sequencer.
  int32_t owner = 0;

  // A copy keeps the highlighted item in the buffer and only takes a new sequence.
  Err PrimeRecord(bool suppressClear) override {
    return ui::BrowseClass::PrimeRecord(suppressClear || copying);
  }

  // The sequence of the loaded row (1-based), 0 when there is none.
  int32_t sequenceAt(int row) {
    // GET loads the row into the queue's buffer, so each call replaces what the buffer held.
    // Callers treat 0 as no row: Ask then skips the placing or the renumbering.
    if (row < 1 || m_rows.GET(row) != Err::None) return 0;
    return m_rows.buf.Sequence;
  }

  // Wraps the standard insert and delete so that the run order stays right: a new item goes behind
  // the highlighted one, and a delete is followed by renumbering. A change passes straight
  // through.
  int Ask(int request) override {
    const int32_t task = owner;
    const int row = list().selected();
    // Read before the form runs, because afterwards the highlight may have moved or the row may be
    // gone. An empty list gives 0, and a new item then stays where it was stored.
    const int32_t anchor = HasRecords() ? sequenceAt(row) : 0;
    if (request == ui::InsertRecord) {
      // Tells the item form how to ask for the action: -1, from the drop button or the Insert key,
      // brings up the quick action menu, and 0, from the New button, the picker.
      NewScriptItemOwner = fromDropButton || ui::KEYCODE() == ui::Key::Insert ? -1 : 0;
      const int response = ui::BrowseClass::Ask(request);
      copying = false;
      // Taken from the record buffer at once, before the sequencer works on the file. For example,
      // with the row of sequence 4 highlighted and the new item stored as 9, the call below is
      // placeAfter(task, 9, 4).
      const int32_t added = item->Sequence;
      if (response == ui::RequestCompleted && anchor != 0 && added != anchor) {
        ItemSequencer sequencer(items());
        const ItemSequencer::Result r = sequencer.placeAfter(task, added, anchor);
        if (r.err != Err::None && !r.report.empty()) ui::MESSAGE(r.report, "Error!");
        // If the item could not be moved it still exists under the sequence it was stored with, so
        // the highlight goes there instead.
        showSequence(r.moved ? r.sequence : added);
      }
      return response;
    }
    if (request == ui::DeleteRecord) {
      // The item form deletes without asking: the list asks first.
      if (ui::MESSAGE(DeleteText, "Confirm Delete", ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No,
                      ui::BUTTON::No) != ui::BUTTON::Yes)
        return ui::RequestCancelled;
      const int response = ui::BrowseClass::Ask(request);
      // The anchor is the sequence the deleted row had, read before the delete. A cancelled form
      // leaves the order untouched.
      if (response == ui::RequestCompleted && anchor != 0) {
        ItemSequencer sequencer(items());
        const ItemSequencer::Result r = sequencer.renumberAfterDelete(task, anchor);
        if (r.err != Err::None && !r.report.empty()) ui::MESSAGE(r.report, "Error!");
        ResetSort(true);
      }
      return response;
    }
    return ui::BrowseClass::Ask(request);
  }

  // Reloads the list and highlights the row with this sequence; with 0 it reloads only.
  void showSequence(int32_t sequence) {
    ResetSort(true);
    if (sequence == 0) return;
    // The locator must search the sequence field of the file that is listed, and the items
    // function tells which one that is.
    locator.Init(items == &ItemSequencer::scriptItems ? "SCR:Sequence" : "OVD:Sequence");
    Locate(locator, std::to_string(sequence));
  }

  ui::StepLocatorClass locator;
};

// One window serves both kinds of script. m_templates picks the file, key, field prefix and owner,
// and these have to agree: a mixed pair would filter one file by the other's ID.
class BrowseScriptingWindow : public winclasses::RecordList {
 public:
  BrowseScriptingWindow()
      : RecordList("BrowseScripting"),
        m_templates(TemplateModeHere()),
        m_view(m_templates ? files::Access_SCRIPTTEMPLATEDETAILS : files::Access_SCRIPTING),
        m_browse(m_queue),
        m_actions(*this) {
    NoAnswer = ui::RequestCancelled;
  }

  ui::Level Init() override {
    // A template's items are edited beside a task's script list open elsewhere.
    if (m_templates) {
      // Takes the request by hand where a task's list goes through TakeListRequest, which can turn
      // the opening down. Both globals are cleared so that the next window does not find this
      // one's request in them.
      Request = files::GLOBALREQUEST;
      files::GLOBALREQUEST = files::GLOBALRESPONSE = 0;
    } else if (!TakeListRequest()) {
      return ui::Level::Notify;
    }
    // Opened while the template list is open on this thread, the list shows the items of the
    // template highlighted there.
    if (!OpenRelations({m_templates ? &files::Relate_SCRIPTTEMPLATES : &files::Relate_SCHEDULE}))
      return ui::Level::Fatal;
    // The owner's ID is kept for the life of the window: the range, the moves, the template copy
    // and the restore all use it.
    m_task = m_templates ? files::OVT.WIZ_ID : SCH.ID;
    const std::string prefix = m_templates ? "OVD:" : "SCR:";
    const std::string owner = m_templates ? "OVD:WIZ_ID" : "SCR:ID";
    m_browse.owner = m_task;
    // The browse is set up for a task's items by default, so template mode has to switch the
    // sequencer binding and the record buffer together. Ask reads the new item's sequence through
    // that buffer.
    if (m_templates) {
      m_browse.items = &ItemSequencer::templateItems;
      m_browse.item = &files::OVD;
    }

    ui::Window& w = window();
    w.setTitle("Scripting");
    Place(400, 220, 332, 180);
    m_sheet = w.sheet("?CurrentTab").at(4, 4, 340, 190).feq();
    w.tab("?Tab:Script", "Script", m_sheet);
    m_list = w.add<ui::ListControl>(0, "?Browse:1")
                 .from(m_queue, m_templates ? kTemplateItemRow : kScriptItemRow)
                 .format("84L(2)|M~Action~@s20@320L(2)|M~Details~@s80@")
                 .at(8, 20, 332, 150)
                 .tip("Browsing Script Records")
                 .feq();
    w.setProp(m_list, ui::Prop::DragId, "ScriptItem");
    m_browse.Init(m_list, m_view, *this, m_templates ? &files::Relate_SCRIPTTEMPLATEDETAILS : &files::Relate_SCRIPTING);
    if (m_templates)
      m_view.AddComputed("LOC:Summary", [] { return scriptItemSummary(files::OVD); });
    else
      m_view.AddComputed("LOC:Summary", [] { return scriptItemSummary(); });
    winclasses::addLocatedOrder(m_browse, m_step, m_templates ? files::OVD_K_WIZ_ID : files::SCR_KeyID,
                                m_sequenceLocator, prefix + "Sequence");
    // Limits the rows to this owner. Without it the list would show the items of other scripts
    // too.
    m_browse.AddRange(owner, ui::Binding(m_task));
    // Every column order keeps to the task. The details are worked out per row, by the view too.
    m_explorer.columns = {
        {prefix + "Action", 84, "Action", "@s20", "Action", 'L', true, false, false, true},
        {"LOC:Summary", 320, "Details", "@s80", "Details of the action", 'L', true, false, false, true},
        {owner, 52, "ID", "@n13", m_templates ? "Template ID" : "Task ID", 'R', false, false, false, true},
        {prefix + "Sequence", 40, "Sequence", "@n13", "Order within the script", 'R', false, false, false, true},
    };
    // The same limit as the browse range above, given to the column orders; the two must be
    // changed together.
    m_explorer.ranges = {{owner, ui::Binding(m_task)}};
    m_browse.InsertControl = w.button("?Insert", "&New").tip("Add a script item").at(4, 198, 34, 14).feq();
    m_dropNew = w.button("?InsertMenu", "").icon("drop.ico").tip("Add a script item from the action menu").at(38, 198, 10, 14).feq();
    m_copy = w.button("?Copy", "Cop&y").tip("Copy the highlighted script item").msg("Copy record").at(50, 198, 34, 14).feq();
    m_browse.ChangeControl = w.button("?Change", "&Edit").tip("Edit the highlighted script item").at(86, 198, 34, 14).feq();
    m_browse.DeleteControl =
        w.button("?Delete", "&Delete").tip("Delete the highlighted script item").at(122, 198, 34, 14).feq();
    m_template = w.button("?Template", "&Template").tip("Add a script template").at(158, 198, 40, 14).feq();
    m_up = w.button("?MoveUp", "").icon("up.ico").tip("Move record up one").at(348, 20, 16, 14).feq();
    m_top = w.button("?MoveTop", "").icon("top.ico").tip("Move record to the top").at(348, 36, 16, 14).feq();
    m_down = w.button("?MoveDown", "").icon("down.ico").tip("Move record down one").at(348, 52, 16, 14).feq();
    m_bottom = w.button("?MoveBottom", "").icon("bottom.ico").tip("Move record to the bottom").at(348, 68, 16, 14).feq();
    m_import = w.button("?Import", "&Import").tip("Import script items from a text file").at(348, 90, 48, 14).feq();
    m_export = w.button("?Export", "E&xport")
                   .tip("Export script items from a text file - backup and transfer scripts, or use your own editor")
                   .at(348, 106, 48, 14)
                   .feq();
    m_clear = w.button("?Clear", "Clear").tip("Clear all script items").at(348, 122, 48, 14).feq();
    m_print = w.button("?Print", "&Print").tip("Print all script items for the current task").at(348, 138, 48, 14).feq();
    m_asText = w.button("?AsText", "As Te&xt").at(348, 154, 48, 14).feq();
    m_close = w.button("?Close", "Cl&ose").at(352, 198, 44, 14).feq();
    // OK and Cancel start hidden, and Cancel lies exactly where Close is. opened() swaps them in
    // for scripts that can be put back as a whole.
    OkControl = w.button("?OK", "&OK").at(304, 198, 44, 14).hidden().feq();
    m_cancel = w.button("?Cancel", "Cancel").at(352, 198, 44, 14).hidden().feq();
    CancelControl = m_close;
    m_browse.AskProcedure = 1;
    m_browse.Popup.AddItemMimic(m_browse.Popup.AddItem("&Template"), m_template);
    m_browse.Popup.AddItem("-");
    m_browse.Popup.AddItemMimic(m_browse.Popup.AddItem("As Te&xt"), m_asText);
    m_browse.Popup.AddItem("-");
    m_browse.Popup.AddItemMimic(m_browse.Popup.AddItem("&Print"), m_print);
    m_browse.Popup.AddItem("-");
    m_browse.Popup.AddItemMimic(m_browse.Popup.AddItem("&Import"), m_import);
    m_browse.Popup.AddItemMimic(m_browse.Popup.AddItem("E&xport"), m_export);
    // The menu entry's name is kept because updateCopy() passes it on together with the button, so
    // both follow the same state.
    m_copyItem = m_browse.Popup.AddItem("Cop&y");
    m_browse.Popup.AddItemMimic(m_copyItem, m_copy);
    // The rows' own order is the run order: the list always opens in it, and a column sort lasts
    // while the window is open. A template's items keep a column layout of their own: its
    // columns are other fields.
    m_binding.sortForSessionOnly = true;
    m_binding.Bind(*this, m_browse, m_query, m_explorer, m_state, ".\\POSITION.INI", ">Header",
                   m_templates ? "?Template:Browse:1" : "?Browse:1");
    AddItem(m_browse);
    AddItem(m_actions);
    // The steps from here need the window open: opened() sets the title and swaps buttons, and may
    // show a message. m_opened is set last, which lets updateMoves() begin its work.
    Open();
    KeepPosition();
    m_binding.Opened();
    m_tabs.Init(kSelectedTabColour, -1, 0, -1, -1, 0, 0);
    m_tabs.ColourTabs();
    opened();
    updateCopy();
    m_opened = true;
    return ui::Level::Benign;
  }

  // The window has a single form, so the number is ignored. The drop button's flag covers one run
  // of the form and is cleared after it.
  int CallForm(int /*number*/) override {
    const int response = UpdateScripting();
    m_browse.fromDropButton = false;
    return response;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    // The old items are written back before the window ends, while m_saved still exists. OK has
    // nothing to store, since the edits are already in the file.
    if (feq == m_cancel) {
      restore();
      SetResponse(ui::RequestCancelled);
      return ui::Level::Notify;
    }
    if (feq == OkControl) {
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

  void KillParts() override { m_tabs.Kill(); }

  ui::Level TakeEvent() override {
    const ui::Level level = RecordList::TakeEvent();
    // Checked after each event because a click on a column header, handled in the base class, can
    // change the sorting and with it whether the move buttons make sense.
    updateMoves();
    return level;
  }

  void takeEvent() {
    const int event = ui::EVENT();
    const int feq = ui::FIELD();
    ui::Window& w = window();
    if (event == ui::EVENT::GainFocus && feq == 0) {  // brought forward (Single): back on the list
      w.select(m_list);
      // The items may have changed while another window was in front, so the rows are read again.
      m_browse.ResetSort(true);
    }
    if (event == ui::EVENT::NewSelection && feq == m_sheet) {
      w.select(m_list);
      m_tabs.ColourTabs();
    }
    // Sorted by a column, the rows do not stand in run order: a drop there would place the item
    // somewhere else than where the user let it go.
    if (event == ui::EVENT::Drop && feq == m_list && !m_binding.columnSorted()) {
      // The row numbers arrive as text, and atoi turns an empty text into 0, for which
      // sequenceAt() also answers 0.
      const int from = std::atoi(m_browse.list().propList(ui::PROPLIST::MouseDownRow, 0).c_str());
      const int onto = std::atoi(m_browse.list().propList(ui::PROPLIST::MouseUpRow, 0).c_str());
      // Rows are turned into the sequences they show: gaps and scrolling leave them different.
      const int32_t fromSeq = m_browse.sequenceAt(from), ontoSeq = m_browse.sequenceAt(onto);
      ItemSequencer sequencer(m_browse.items());
      // With rows showing the sequences 10, 20 and 30, dropping the first row on the third calls
      // dragTo(m_task, 10, 30), not 1 and 3.
      const ItemSequencer::Result r = sequencer.dragTo(m_task, fromSeq, ontoSeq);
      afterMove(r);
    }
    if (event == ui::EVENT::Accepted) {
      if (feq != m_list && feq != m_sheet) Update();
      if (feq == m_copy) copy();
      if (feq == m_dropNew) {
        // Ask reads the flag at its start, so it has to be set before the call. Clearing it again
        // below covers an insert that ends without reaching the form.
        m_browse.fromDropButton = true;
        (void)m_browse.Ask(ui::InsertRecord);
        m_browse.fromDropButton = false;
        w.select(m_list);
      }
      if (feq == m_up || feq == m_down || feq == m_top || feq == m_bottom) move(feq);
      if (feq == m_template) templateItems();
      if (feq == m_import) {
        ImportScript();
        // The import writes to the file without going through the browse, so the list has to be
        // reloaded to show the new items. Clear and As Text need the same.
        m_browse.ResetSort(true);
      }
      if (feq == m_export) ExportScript();
      if (feq == m_clear) {
        ConfirmClearScript();
        m_browse.ResetSort(true);
      }
      if (feq == m_print) PrintCurrentScript(m_templates ? 1 : 0);
      if (feq == m_asText) {
        Script_EditAsText();
        w.select(m_list);
        m_browse.ResetSort(true);
      }
    }
  }

 private:
  // Fits the title and the buttons to the kind of owner once the window is open. For a hot key or
  // trigger script it also takes the copy that Cancel needs.
  void opened() {
    ui::Window& w = window();
    if (m_templates) {
      // A template's items are not a task's: what works on a task's script is not offered.
      w.setTitle("Script Template - " + rt::CLIP(files::OVT.Description.view()));
      for (int feq : {m_template, m_import, m_export, m_asText}) w.setProp(feq, ui::Prop::Hide, 1);
      return;
    }
    if (SCH.ID == 0) ui::MESSAGE("Invalid Schedule ID #0", "Internal Error", ui::Icon::Exclamation);
    // Fills blank texts in the task's buffer, so that the title below and a printed script have
    // something to show.
    if (SCH.Command.isBlank()) SCH.Command = "N/A";
    if (SCH.Description.isBlank()) SCH.Description = "Script " + files::FMTDATE(rt::TODAY());
    const std::string type = rt::CLIP(SCH.TaskType.view());
    bool keepCopy = true;
    if (type == "Hot Key") {
      w.setTitle("Hot Key Scripting - " + rt::CLIP(files::HOT.Description.view()));
    } else if (type == "Trigger") {
      w.setTitle(rt::CLIP(files::TRI.TriggerType.view()) + " Trigger Scripting - " +
                 rt::CLIP(files::TRI.Description.view()));
    } else {
      // An ordinary task keeps the Close button and gets no saved copy: its changes stay once
      // made.
      keepCopy = false;
      w.setTitle("Scripting - " + rt::CLIP(SCH.Category.view()) + ": " + rt::CLIP(SCH.Description.view()) + " " +
                 rt::CLIP(SCH.Command.view()));
    }
    if (keepCopy) {
      w.setProp(m_close, ui::Prop::Hide, 1);
      w.setProp(OkControl, ui::Prop::Hide, 0);
      w.setProp(m_cancel, ui::Prop::Hide, 0);
      CancelControl = m_cancel;
      // The flag is set only when the whole read succeeded, so restore() can tell a script that
      // was empty at opening from a copy that could not be read.
      m_savedTaken = ReadScriptItems(m_task, m_saved) == Err::None;
    }
  }

  // Cancel of a hot-key or trigger task: the script becomes what it was at opening, whole.
  void restore() {
    // Without a good copy nothing is written back; putting back an empty or partial m_saved would
    // lose items.
    if (!m_savedTaken) return;
    if (RestoreScriptItems(m_task, m_saved) != Err::None)
      ui::MESSAGE("The script could not be put back:\r\n" + rt::ERROR(), "Error!", ui::Icon::Exclamation);
  }

  void updateCopy() { EnableCopy(m_browse, m_copy, m_copyItem); }

  // The move buttons act on the run order: while a column sort shows the rows in another order
  // they are greyed (the header's "Sort by default key" shows the run order again).
  void updateMoves() {
    // Before Init has finished, the button numbers may still be 0 and the sorting not yet bound.
    if (!m_opened) return;
    const bool runOrder = !m_binding.columnSorted();
    // The properties are set only when the state changes. m_movesEnabled starts as true to match
    // the buttons, which are created enabled.
    if (runOrder == m_movesEnabled) return;
    m_movesEnabled = runOrder;
    for (int feq : {m_up, m_top, m_down, m_bottom}) window().setProp(feq, ui::Prop::Disable, runOrder ? 0 : 1);
  }

  void copy() {
    // UpdateBuffer loads the highlighted record, which PrimeRecord then keeps because copying is
    // set. If the load failed, the insert would copy whatever the buffer held before, so it stops
    // here.
    if (m_browse.Records() == 0 || m_browse.UpdateBuffer() != Err::None) return;
    m_browse.copying = true;
    (void)m_browse.Ask(ui::InsertRecord);
    m_browse.copying = false;
  }

  void move(int feq) {
    // The buttons are greyed while a column sort is on, and the check here keeps the rule even if
    // a press still gets through.
    if (m_browse.Records() == 0 || m_binding.columnSorted()) return;
    const int32_t sequence = m_browse.sequenceAt(m_browse.list().selected());
    if (sequence == 0) return;
    ItemSequencer sequencer(m_browse.items());
    ItemSequencer::Result r;
    if (feq == m_up) r = sequencer.moveUp(m_task, sequence);
    if (feq == m_down) r = sequencer.moveDown(m_task, sequence);
    if (feq == m_top) r = sequencer.moveToTop(m_task, sequence);
    if (feq == m_bottom) r = sequencer.moveToBottom(m_task, sequence);
    afterMove(r);
  }

  void afterMove(const ItemSequencer::Result& r) {
    if (r.err != Err::None && !r.report.empty()) ui::MESSAGE(r.report, "Error!");
    // A move that changed nothing passes 0, so the list is just reloaded; otherwise the highlight
    // follows the item to its new sequence.
    m_browse.showSequence(r.moved ? r.sequence : 0);
  }

  void templateItems() {
    // Opens the template list for choosing. On completion the chosen template is in OVT, and its
    // ID is used straight away for the copy.
    files::GLOBALREQUEST = ui::SelectRecord;
    if (BrowseScriptTemplates() != ui::RequestCompleted) return;
    (void)CopyTemplateWithProgress(files::OVT.WIZ_ID, m_task, "Script Template");
    // Reloads whatever the result of the copy, since items may have been added before it stopped.
    m_browse.ResetSort(true);
  }

  // Must stay the first member: members are initialised in the order of declaration, and m_view
  // picks its file by this value. In the same way m_queue has to come before m_browse, which is
  // built on it.
  bool m_templates = false;
  rt::Queue<ScriptItemRow> m_queue;
  db::ViewManager m_view;
  ScriptItemBrowse m_browse;
  winclasses::OwnEvents<BrowseScriptingWindow> m_actions;
  ui::StepLongClass m_step;
  ui::StepLocatorClass m_sequenceLocator;
  ui::QueryClass m_query;
  BoundExplorer m_explorer;
  ExploreState m_state;
  ExploreBinding m_binding;
  winclasses::ColourTabClass m_tabs;
  // The script as it was at opening, for hot key and trigger tasks; meaningful only while
  // m_savedTaken is true.
  std::vector<files::ScriptingRec> m_saved;
  std::string m_copyItem;
  int32_t m_task = 0;
  bool m_savedTaken = false;
  bool m_opened = false, m_movesEnabled = true;
  int m_sheet = 0, m_list = 0, m_dropNew = 0, m_copy = 0, m_template = 0, m_up = 0, m_top = 0;
  int m_down = 0, m_bottom = 0, m_import = 0, m_export = 0, m_clear = 0, m_print = 0, m_asText = 0, m_close = 0;
  int m_cancel = 0;
};

}  // namespace

std::unique_ptr<ui::WindowManager> makeBrowseScripting() { return std::make_unique<BrowseScriptingWindow>(); }

int BrowseScripting() {
  return winclasses::RunWindow<BrowseScriptingWindow>();
}

void ConfirmClearScript() {
  // No is the default button, so pressing Enter by habit does not clear the script.
  if (ui::MESSAGE("Delete all script items for the current task?", "Clear All", ui::Icon::Question,
                  ui::BUTTON::Yes | ui::BUTTON::No, ui::BUTTON::No) != ui::BUTTON::Yes)
    return;
  if (ui::refuseStoreWhileOthersChangeOpen()) return;  // the items stay
  // The template's details are removed by their own function, and the open and close of the task
  // items' file below do not apply to them.
  if (TemplateModeHere()) {
    DeleteScriptTemplateDetails();
    return;
  }
  if (files::Access_SCRIPTING.Open() != Err::None) return;
  if (DeleteScriptItems(0, true) != Err::None)
    ui::MESSAGE("The script items were not deleted:\r\n" + rt::ERROR(), "Clear All", ui::Icon::Exclamation);
  (void)files::Access_SCRIPTING.Close();
}

namespace {

// Lays the lines out as report pages behind a progress window, shows them in the preview and
// prints them through the print dialog when the user asks for it there.
void printScript(const std::string& description, const std::vector<ScriptPrintLine>& lines) {
  report::Report r = ScriptReport(description);
  r.open();
  if (lines.empty()) r.print({0, [](report::Canvas&) {}});  // a script without items: its header page
  size_t next = 0;
  ui::ProgressWindow progress(
      "Report Progress...",
      [&](ui::ProgressWindow& p) {
        // Lays out at most 25 lines per step, so the progress window gets a turn in between and
        // Cancel can take effect. A script of 60 lines takes three steps, with next at 25, 50 and
        // 60; one of 50 lines ends on its second step. With no lines the first step is also the
        // last.
        for (int n = 0; n < 25 && next < lines.size(); ++n) r.print(ScriptLineBand(lines[next++]));
        p.setProgress(static_cast<int64_t>(next), static_cast<int64_t>(lines.size()));
        return next < lines.size() ? ui::ProgressWindow::Step::More : ui::ProgressWindow::Step::Done;
      },
      "PrintCurrentScript");
  (void)progress.Run();
  // A cancelled report is dropped before its pages are taken, so no partial script reaches the
  // preview.
  if (progress.isCancelled()) return;
  r.close();
  const report::PageQueue pages = r.takePages();
  // Any answer but 1 from the preview means that printing was not asked for.
  if (report::PRINTPREVIEW(pages, "Script") != 1) return;
  const report::PrinterSettings& printer = report::PRINTER();
  int copies = std::max(1, printer.copies);
  // Copies are made either by repeating the pages here or by the print sink, never both. Three
  // collated copies give handled = true: the pages are laid out three times and the sink is told
  // 1. Three uncollated copies with SUPPORTED() true leave the pages single and pass 3 on. A count
  // below 1 has already become 1.
  const bool handled = copies > 1 && (!report::SUPPORTED() || printer.collate);
  const report::CopiedPages out(pages, handled ? copies : 1, printer.collate);
  if (handled) copies = 1;
  std::string error;
  if (!report::printSink().print(out, copies, "Script", error) && !error.empty())
    ui::MESSAGE(error + "|The script was not printed.", "Print Error", ui::Icon::Exclamation);
}

}  // namespace

// Gathers the items in run order, from the template in OVT or the task in SCH, and hands them to
// printScript. Both files use the same record type, so one layout serves both. The file is closed
// before the preview opens.
void PrintCurrentScript(uint8_t templateMode) {
  std::vector<files::ScriptingRec> items;
  std::string description;
  if (templateMode) {
    if (files::Access_SCRIPTTEMPLATEDETAILS.Open() != Err::None) return;
    // Walking the file overwrites OVD, the buffer the open template list works on, so its content
    // is saved here and put back after the loop.
    const files::ScriptingRec saved = files::OVD;
    files::SCRIPTTEMPLATEDETAILS.clear();
    files::OVD.WIZ_ID = files::OVT.WIZ_ID;
    // Starts at the lowest possible sequence, so that no item of the template is passed over. The
    // loop ends at the first record of another template, at the end of the file or on an error.
    files::OVD.Sequence = INT32_MIN;
    Err err = files::SCRIPTTEMPLATEDETAILS.setFrom(files::OVD_K_WIZ_ID);
    while (err == Err::None && (err = files::SCRIPTTEMPLATEDETAILS.next()) == Err::None &&
           files::OVD.WIZ_ID == files::OVT.WIZ_ID)
      items.push_back(files::OVD);
    files::OVD = saved;
    (void)files::Access_SCRIPTTEMPLATEDETAILS.Close();
    description = rt::CLIP(files::OVT.Description.view());
  } else {
    if (files::Access_SCRIPTING.Open() != Err::None) return;
    (void)ReadScriptItems(SCH.ID, items);
    (void)files::Access_SCRIPTING.Close();
    description = rt::CLIP(SCH.Description.view());
  }
  printScript(description, ScriptPrintLines(items));
}

namespace {

// A path Linux cannot open is refused as it comes in, so the last file is remembered whole.
bool pathFits(const std::string& path, const char* title) {
  // The length counts bytes, and the limit includes the closing zero byte: with a limit of N, a
  // path of N - 1 bytes passes and one of N is refused.
  if (path.size() < files::kMaxPathBytes) return true;
  ui::MESSAGE("The path of the file is too long: Linux takes at most " + std::to_string(files::kMaxPathBytes - 1) +
                  " bytes (a letter beyond ASCII takes more than one).|" + std::to_string(path.size()) +
                  " bytes were given; nothing was done.",
              title, ui::Icon::Exclamation);
  return false;
}

}  // namespace

void ExportScript() {
  std::string name = files::GLO.EXPORTNAME.str();
  if (!ui::FILEDIALOG("Export to File", name, "Export File (*.OVS)|*.ovs|Text (*.TXT)|*.txt|All|*.*",
                      ui::FILE_::Save | ui::FILE_::KeepDir | ui::FILE_::LongName))
    return;
  // The name is completed first and measured afterwards, so the check applies to the path that
  // will really be opened.
  name = ScriptExportName(name);
  if (!pathFits(name, "Export to File")) return;
  // Remembered before the export runs, so the name stays even if writing fails. Import shares the
  // same field, and each dialog starts from the file last used by either.
  files::GLO.EXPORTNAME = name;
  if (files::Access_SCRIPTING.Open() != Err::None) return;
  Err err = Err::None;
  std::string problem;
  // The file is written whole in one step: Cancel before it leaves the old file alone.
  ui::ProgressWindow progress(
      "Processing Records",
      [&](ui::ProgressWindow& p) {
        p.setText("Exporting Script Items");
        // The result and the problem text leave the step through captured variables and are
        // reported after the progress window has closed.
        err = ExportScriptItems(SCH.ID, name, nullptr, &problem);
        return ui::ProgressWindow::Step::Done;
      },
      "ExportScript");
  (void)progress.Run();
  (void)files::Access_SCRIPTING.Close();
  if (err != Err::None) ui::MESSAGE("Error exporting script item " + problem, "Error!", ui::Icon::Exclamation);
}

// Adds the items of a chosen file to the task in SCH, in steps behind a progress window. The
// importer goes through begin, the steps and finish, and gathers its remarks in notes on the way.
void ImportScript() {
  std::string name = files::GLO.EXPORTNAME.str();
  if (!ui::FILEDIALOG("Choose File to Import", name, "Export File|*.ovs|Text|*.txt|All|*.*",
                      ui::FILE_::KeepDir | ui::FILE_::LongName))
    return;
  name = ScriptExportName(name);
  if (!pathFits(name, "Choose File to Import")) return;
  files::GLO.EXPORTNAME = name;
  if (files::Access_SCRIPTING.Open() != Err::None) return;
  (void)scheduler::CheckScheduleLink("imported script action", SCH.ID);
  ScriptImporter importer;
  std::string problem;
  Err err = importer.begin(SCH.ID, name, &problem);
  // The steps and finish run only after a successful begin. A begin that failed leaves its error
  // in err, which is reported at the end.
  if (err == Err::None) {
    // Cancel keeps the items added so far.
    RunStepsWithProgress(importer, "Importing Script Items", "ImportScript");
    // Called after a cancelled run as well, so the importer is always brought to its end; its
    // result replaces that of begin.
    err = importer.finish(&problem);
  }
  // The notes are shown whether the import worked or not, and before the final error, so the user
  // reads the details first.
  for (const ImportNote& n : importer.notes) ui::MESSAGE(n.text, n.title, ui::Icon::Exclamation);
  if (err != Err::None) ui::MESSAGE("Error adding script item " + problem, "Error!", ui::Icon::Exclamation);
  (void)files::Access_SCRIPTING.Close();
}

}  // namespace ov::editors
