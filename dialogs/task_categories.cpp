#include "dialogs/task_categories.h"

#include <cstddef>

#include "datalib/files.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "platform/files/view_manager.h"
#include "platform/rt/queue.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/runtime.h"
#include "scheduler/window_utils.h"
#include "winclasses/record_window.h"
#include "winclasses/worded_refusals.h"

namespace ov::dialogs {

namespace {

using files::CAT;

// A category's refusals name it and say what to do; a name differing only in letter case is the
// same name (the category key ignores case).
void wordCategoryRefusals() {
  winclasses::wordRefusals(files::Access_CATEGORIES, "Task Category", [](db::Msg id) -> std::string {
    const std::string name = CAT.Category.str();
    switch (id) {
      case db::Msg::DuplicateKey:
        return "There is already a task category \"" + name +
               "\" (names that differ only in letter case are the same). Type another name, or Cancel and "
               "choose that category.";
      case db::Msg::RestrictDelete:
        return "The task category \"" + name +
               "\" cannot be deleted: tasks are filed under it. Give those tasks another category first (on the "
               "task form's Category), then delete it.";
      case db::Msg::RestrictUpdate:
        return "The task category cannot be renamed to \"" + name +
               "\": tasks are filed under its present name. Add \"" + name +
               "\" as a new category and give those tasks that one, or keep the present name.";
      default: return {};
    }
  });
}

class UpdateCategoriesForm : public winclasses::RecordForm {
 public:
  UpdateCategoriesForm() : RecordForm("UpdateCategories", files::Relate_CATEGORIES) { RequireInView = true; }

  ui::Level Init() override {
    wordCategoryRefusals();
    TakeFormRequest();
    if (!OpenRelations({&files::Relate_CATEGORIES})) return ui::Level::Fatal;
    (void)PrimeInsert();

    ui::Window& w = Place(160, 62, 158, 60);
    w.prompt("?CAT:Category:Prompt", "&Category:").at(6, 10, 40, 10);
    m_category =
        w.entry("?CAT:Category", "@s20").at(50, 8, 100, 12).tip("Category").required().use(CAT.Category).feq();
    OkControl = w.button("?OK", "&OK").setDefault().at(60, 40, 45, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(108, 40, 45, 14).feq();
    w.setTitle(FormTitle("Category"));
    Open();
    FormOpened();
    // A blank category would be listed and printed as an empty line.
    Required.AddField(m_category, "CAT:Category", "Category", "", "Category", true);
    return ui::Level::Benign;
  }

 private:
  int m_category = 0;
};

const winclasses::NameRowDesc kCategoryRow("CategoryRow", "CAT:Category");

class BrowseTaskCategoriesWindow : public winclasses::RecordList {
 public:
  BrowseTaskCategoriesWindow() : RecordList("BrowseTaskCategories"), m_names(files::Access_CATEGORIES) {}

  ui::Level Init() override {
    wordCategoryRefusals();
    const ui::Level start =
        StartList({&files::Relate_CATEGORIES},
                  {"Task Categories", winclasses::ListFrame::ChildUnlessSelecting, 170, 180, 169, 177});
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    m_list = w.add<ui::ListControl>(0, "?Browse:1")
                 .from(m_names.Queue, kCategoryRow)
                 .format("80L(2)|M~Categories~@s20@")
                 .at(4, 4, 162, 136)
                 .feq();
    m_names.Init(m_list, *this, files::Relate_CATEGORIES, files::CAT_KeyCategory, "CAT:Category");
    ui::BrowseClass& browse = m_names.Browse;
    browse.SelectControl = w.button("?Select", "&Select").at(4, 144, 40, 14).feq();
    AddRecordButtons(browse, {4, 162, 38, 14, 3});
    CancelControl = w.button("?Close", "Cl&ose").at(127, 162, 38, 14).feq();
    browse.Selecting = Request == ui::SelectRecord;
    if (Request != ui::SelectRecord) w.setProp(browse.SelectControl, ui::Prop::Hide, 1);
    AddItem(browse);
    Open();
    scheduler::ApplyDatePicture(w, m_list, "");
    scheduler::ApplyTimePicture(w, m_list);
    KeepPosition();
    return ui::Level::Benign;
  }

  int CallForm(int /*number*/) override { return UpdateCategories(); }

 private:
  winclasses::NameList<> m_names;
  int m_list = 0;
};

}  // namespace

OV_DEFINE_RECORD_WINDOW(BrowseTaskCategories, BrowseTaskCategoriesWindow)

int UpdateCategories() { return winclasses::RunWindow<UpdateCategoriesForm>(); }

}  // namespace ov::dialogs
