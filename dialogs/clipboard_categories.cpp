/*
 * Lets the user keep the clipboard categories and, beside them, the clipboard entries of the
 * highlighted category. The two lists meet in the shared CLC record buffer: the entries' range and
 * reset field are bound to CLC.Category, so the record in that buffer decides which entries show
 * and which category a new entry gets. A new selection in the category list rebuilds the entries.
 * The record buttons of either list lead to CallForm, which runs the matching modal form. The
 * category form edits the same CLC buffer, and the last record it completed is kept for the
 * history key.
 */
#include "dialogs/clipboard_categories.h"

#include <cstddef>

#include "datalib/files.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "dialogs/clipboard.h"
#include "editors/explore_binding.h"
#include "platform/files/view_manager.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/runtime.h"
#include "scheduler/window_utils.h"
#include "winclasses/record_window.h"

namespace ov::dialogs {

namespace {

using files::CLC;
using files::CLI;

// The numbers by which a list names its form to CallForm. They must stay different, because
// CallForm treats whatever is not kCategoryForm as the entry form.
constexpr int kCategoryForm = 1, kEntryForm = 2;

// ---- the form -----------------------------------------------------------------------------------

// The category written last, which the history key brings back.
files::CategoryRec lastCategory;

class UpdateClipboardCategoriesForm : public winclasses::RecordForm {
 public:
  UpdateClipboardCategoriesForm() : RecordForm("UpdateClipboardCategories", files::Relate_CLIPBOARDCATEGORIES) {}

  ui::Level Init() override {
    // The request is taken before the steps that depend on it: priming a new record, choosing the
    // title and testing ViewOnly.
    TakeFormRequest();
    HistoryKey = winclasses::kHistoryKey;
    if (!OpenRelations({&files::Relate_CLIPBOARDCATEGORIES})) return ui::Level::Fatal;
    (void)PrimeInsert();

    ui::Window& w = Place(180, 60, 176, 54);
    w.prompt("?CLC:Category:Prompt", "&Category:").at(6, 10, 40, 10);
    m_category = w.entry("?CLC:Category", "@s20").at(50, 8, 124, 12).tip("Clipboard category").required().use(CLC.Category).feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(82, 40, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(130, 40, 45, 14).feq();
    // Only the name is copied back, not the whole record. Until a category has been completed in
    // this run, lastCategory still has its initial value, and that is what the key brings.
    AddHistoryField(m_category, [] { CLC.Category = lastCategory.Category; });
    w.setTitle(title());
    Open();
    FormOpened();
    Required.AddField(m_category, "CLC:Category", "Clipboard category", "", "Category", true);
    if (ViewOnly()) FirstField = CancelControl;  // the focus as the window opens
    return ui::Level::Benign;
  }

  ui::Level TakeCompleted() override {
    const ui::Level rv = ui::WindowManager::TakeCompleted();
    // Tested after the base class has run, since that call settles Response. A save that did not
    // complete leaves the earlier category in place, and a deleted one is not remembered: add
    // "Links", then delete "Mail", and the key still brings "Links".
    if (Response == ui::RequestCompleted && !Deleting()) lastCategory = CLC;
    return rv;
  }

 private:
  // ViewOnly is asked first, so a form that cannot be edited never carries an editing title. What
  // is left after insert and change is taken as a delete.
  std::string title() const {
    if (ViewOnly()) return "View Clipboard Category";
    if (Request == ui::InsertRecord) return "Add Clipboard Category";
    if (Request == ui::ChangeRecord) return "Change Clipboard Category";
    return "Delete Clipboard Category";
  }

  int m_category = 0;
};

// ---- the list -----------------------------------------------------------------------------------

const winclasses::NameRowDesc kCategoryRow("ClipboardCategoryRow", "CLC:Category");

// One queue row of the entries list. The list's format shows only the date and the contents; the
// other fields are there for the explorer's further columns.
struct EntryRow {
  int32_t ClipDate = 0;
  rt::String<255> ClipContents;
  rt::String<120> ClipHashKey;
  rt::String<20> Category;
  rt::String<20> Abbreviation;
};
// The explorer's columns, the range and the locator use these same names, so a name changed here
// must be changed there too.
const winclasses::RowDesc<EntryRow> kEntryRow("ClipboardEntryRow", {
    {"CLI:ClipDate", &EntryRow::ClipDate},
    {"CLI:ClipContents", &EntryRow::ClipContents},
    {"CLI:ClipHashKey", &EntryRow::ClipHashKey},
    {"CLI:Category", &EntryRow::Category},
    {"CLI:Abbreviation", &EntryRow::Abbreviation},
});

// The wait cursor shows while a list is read again.
class BusyBrowse : public ui::BrowseClass {
 public:
  void ResetSort(bool force) override {
    ui::BusyCursor busy;
    ui::BrowseClass::ResetSort(force);
  }
};

// The entries' rows show the start of the text.
class EntryBrowse : public BusyBrowse {
 public:
  void SetQueueRecord() override {
    BusyBrowse::SetQueueRecord();
    // The cast holds only because Init builds this list on a queue of EntryRow. Giving the list
    // another queue type would need a change here as well.
    auto& row = *static_cast<EntryRow*>(list().queue()->buffer());
    row.ClipDate = CLI.ClipDate;
    // CLIP drops the trailing blanks. The row's field has room for 255 characters, so of a
    // 1000-character text the list has only the first 255.
    row.ClipContents = rt::CLIP(CLI.ClipContents);
  }
  // A new entry belongs to the selected category, or it would fall outside the list's range.
  rt::Err PrimeRecord(bool suppressClear) override {
    const rt::Err err = BusyBrowse::PrimeRecord(suppressClear);
    // Set after the base class has primed the record, so that its clearing of the buffer cannot
    // wipe the category out. When priming fails the buffer is left alone.
    if (err == rt::Err::None) CLI.Category = CLC.Category;
    return err;
  }
};

// The entries are an explorer list: a column sort from the header stays within the category.
class BrowseClipboardCategoriesWindow : public winclasses::RecordList {
 public:
  BrowseClipboardCategoriesWindow()
      : RecordList("BrowseClipboardCategories"),
        m_categories(files::Access_CLIPBOARDCATEGORIES),
        m_entryView(files::Access_CLIPBOARD) {}

  ui::Level Init() override {
    const ui::Level start =
        StartList({&files::Relate_CLIPBOARD, &files::Relate_CLIPBOARDCATEGORIES},
                  {"Clipboard Categories", winclasses::ListFrame::Child, 330, 170, 318, 144});
    // Any other level is passed on at once, before a control is made.
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    m_categoryList = w.add<ui::ListControl>(0, "?CategoryList")
                         .from(m_categories.Queue, kCategoryRow)
                         .format("80L(2)|M~Category~@s20@")
                         .at(4, 4, 96, 124)
                         .feq();
    m_categories.Init(m_categoryList, *this, files::Relate_CLIPBOARDCATEGORIES, files::CLC_KeyCategory, "CLC:Category");
    AddRecordButtons(m_categories.Browse, {4, 132, 30, 14, 3}, "&Insert", "&Change", "&Delete", kCategoryForm);

    m_entryList = w.add<ui::ListControl>(0, "?List")
                      .from(m_entryQueue, kEntryRow)
                      .format("44R(2)|M~Date Saved~@d3@1020L(2)|M~Contents~@s255@")
                      .at(104, 4, 222, 124)
                      .feq();
    m_entries.Init(m_entryList, m_entryView, *this, &files::Relate_CLIPBOARD);
    // The key holds the category fixed by the range below; within it the locator searches by
    // abbreviation.
    winclasses::addLocatedOrder(m_entries, m_entryStep, files::CLI_K_Category, m_entryLocator, "CLI:Abbreviation");
    // Bound to the field in the CLC buffer, not to a fixed text: with "Links" in the buffer the
    // list reads the entries of "Links".
    m_entries.AddRange("CLI:Category", ui::Binding(CLC.Category));
    m_entries.AddResetField(ui::Binding(CLC.Category));
    m_entries.InsertControl = w.button("?InsertEntry", "I&nsert").at(104, 132, 40, 14).feq();
    m_entries.ChangeControl = w.button("?ChangeEntry", "C&hange").at(147, 132, 40, 14).feq();
    m_entries.DeleteControl = w.button("?DeleteEntry", "D&elete").at(190, 132, 40, 14).feq();
    m_entries.AskProcedure = kEntryForm;
    m_explorer.columns = {
        {"CLI:ClipDate", 44, "Date Saved", "@d3", "Date", 'R', true, false, false, true},
        {"CLI:ClipContents", 1020, "Contents", "@s255", "Contents", 'L', true, false, false, true},
        {"CLI:ClipHashKey", 480, "Clip Hash Key", "@s120", "Hash key (no spaces or graphic characters)", 'L', false,
         false, false, true},
        {"CLI:Category", 80, "Category", "@s20", "Category", 'L', false, false, false, true},
        {"CLI:Abbreviation", 80, "Abbreviation", "@s20", "Abbreviation", 'L', false, false, false, true},
    };
    // The explorer gets the range and reset field again, because a sort from the header uses an
    // order of its own. Without them such a sort would not be held to the category.
    m_explorer.ranges = {{"CLI:Category", ui::Binding(CLC.Category)}};
    m_explorer.resetFields = {ui::Binding(CLC.Category)};
    m_binding.Bind(*this, m_entries, m_query, m_explorer, m_state, ".\\POSITION.INI", "Underline", "?List");
    CancelControl = w.button("?Close", "Cl&ose").at(286, 152, 40, 14).feq();
    AddItem(m_categories.Browse);
    AddItem(m_entries);
    Open();
    scheduler::ApplyDatePicture(w, m_entryList, "d3");
    scheduler::ApplyTimePicture(w, m_entryList);
    KeepPosition();
    // The second half of the binding: Bind comes before Open, this call after it, when the window
    // and its list exist.
    m_binding.Opened();
    return ui::Level::Benign;
  }

  int CallForm(int number) override {
    const files::CategoryRec shown = CLC;
    const int response = number == kCategoryForm ? UpdateClipboardCategories() : UpdateClipboard();
    // Example: "Links" is highlighted and the user picks "Mail" in the entry form. Without the
    // restore the entries would be read for "Mail" while "Links" is still highlighted. After the
    // category form nothing is restored, so CLC keeps the record as that form left it.
    if (number == kEntryForm) CLC = shown;  // the entry form's category picker may have moved it
    return response;
  }

  ui::Level TakeNewSelection() override {
    const ui::Level rv = ui::WindowManager::TakeNewSelection();
    // The base class handles the selection first, so that CLC holds the newly highlighted category
    // when the entries are read again. The forced reset does not wait for a change to be noticed.
    if (ui::FIELD() == m_categoryList) m_entries.ResetSort(true);
    return rv;
  }

  ui::Level TakeWindowEvent() override {
    if (ui::EVENT() == ui::EVENT::GainFocus) ui::SELECT(m_categoryList);
    return ui::WindowManager::TakeWindowEvent();
  }

 private:
  winclasses::NameList<winclasses::NameRow, ui::IncrementalLocatorClass, BusyBrowse> m_categories;
  // The queue and the view are declared before m_entries, which works on both, so they are
  // destroyed after it.
  rt::Queue<EntryRow> m_entryQueue;
  db::ViewManager m_entryView;
  EntryBrowse m_entries;
  ui::StepStringClass m_entryStep;
  ui::IncrementalLocatorClass m_entryLocator;
  ui::QueryClass m_query;
  editors::BoundExplorer m_explorer;
  editors::ExploreState m_state;
  editors::ExploreBinding m_binding;
  int m_categoryList = 0, m_entryList = 0;
};

}  // namespace

OV_DEFINE_RECORD_WINDOW(BrowseClipboardCategories, BrowseClipboardCategoriesWindow)

int UpdateClipboardCategories() { return winclasses::RunWindow<UpdateClipboardCategoriesForm>(); }

}  // namespace ov::dialogs
