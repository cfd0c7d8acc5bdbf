/*
 * Puts up the list of user names and the form that edits one user record. The form's controls are
 * bound straight to the fields of the shared U_ buffer, so the form works on whatever record that
 * buffer holds. The list's record buttons reach the form through CallForm, which runs UpdateUsers
 * modally and hands its response back. In both windows Init first settles the request and the
 * files, then makes the controls, and only then opens the window.
 */
#include "dialogs/users.h"

#include <cstddef>

#include "datalib/files.h"
#include "datalib/records.h"
#include "datalib/requests.h"
#include "datalib/startup.h"
#include "platform/files/view_manager.h"
#include "platform/rt/queue.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/runtime.h"
#include "winclasses/record_window.h"

namespace ov::dialogs {

namespace {

using files::U_;


class UpdateUsersForm : public winclasses::RecordForm {
 public:
  UpdateUsersForm() : RecordForm("UpdateUsers", files::Relate_USERS) {}

  // The request is taken first because the priming, the title and the view-only choice below
  // follow from it. A failure to open the file or to prime the record returns Fatal before any
  // control is made.
  ui::Level Init() override {
    TakeFormRequest();
    if (!OpenRelations({&files::Relate_USERS})) return ui::Level::Fatal;
    if (PrimeInsert() != rt::Err::None) return ui::Level::Fatal;

    ui::Window& w = window();
    w.at(-1, -1, 230, 170);
    // The sheet ends at 4 + 144 = 148, so the buttons at 152 stay below it whichever tab is in
    // front.
    const int sheet = w.sheet("?CurrentTab").at(4, 4, 222, 144).feq();
    const int basic = w.tab("?Tab:Basic", "Basic", sheet).feq();
    w.prompt("?U_:USER:Prompt", "&User:").at(10, 24, 60, 10).on(basic);
    m_user = w.entry("?U_:USER", "@s40").at(76, 22, 140, 12).required().use(U_.User).on(basic).feq();
    w.check("?U_:USEPASSWORD", "&Use Password").at(76, 38, 100, 10).use(U_.UsePassword).on(basic);
    w.prompt("?U_:PASSWORD:Prompt", "&Password:").at(10, 54, 60, 10).on(basic);
    w.entry("?U_:PASSWORD", "@s40").password().at(76, 52, 140, 12).use(U_.Password).on(basic);
    w.prompt("?U_:CONFIRMPASSWORD:Prompt", "&Confirm Password:").at(10, 70, 64, 10).on(basic);
    w.entry("?U_:CONFIRMPASSWORD", "@s40").password().at(76, 68, 140, 12).use(U_.ConfirmPassword).on(basic);
    const int security = w.option("?U_:SECURITY", "Access to Information").at(10, 86, 206, 24).use(U_.Security).on(basic).feq();
    // The value text, not the caption, goes with the U_.Security field, so a caption or its hot
    // key can change without touching stored records.
    w.radio("?U_:SECURITY:Radio1", "Pe&rsonal", security).value("Personal").at(16, 96, 60, 10);
    w.radio("?U_:SECURITY:Radio2", "&All Users", security).value("All Users").at(90, 96, 60, 10);
    w.prompt("?U_:SOURCEPATH:Prompt", "Source Pa&th:").at(10, 118, 60, 10).on(basic);
    w.entry("?U_:SOURCEPATH", "@s255").at(76, 116, 140, 12).tip("Source Path").use(U_.SourcePath).on(basic);
    const int notes = w.tab("?Tab:Notes", "Notes", sheet).feq();
    w.prompt("?U_:NOTES:Prompt", "&Notes:").at(10, 22, 60, 10).on(notes);
    w.textBox("?U_:NOTES").at(10, 34, 206, 106).use(U_.Notes).on(notes);
    OkControl = w.button("?OK", "&OK").setDefault().at(126, 152, 48, 14).feq();
    CancelControl = w.button("?Cancel", "Cancel").at(178, 152, 48, 14).feq();
    const std::string title = FormTitle("User");
    // An empty FormTitle falls back to the plain word.
    w.setTitle(title.empty() ? "User" : title);
    Open();
    FormOpened();
    Required.AddField(m_user, "U_:USER", "User", "", "User", true);
    InitTabs();
    if (ViewOnly()) FirstField = CancelControl;
    return ui::Level::Benign;
  }

  ui::Level TakeNewSelection() override {
    // Choosing another tab arrives here as a selection of the sheet; the base class still handles
    // the event in either case.
    if (ui::FIELD() == window().feq("?CurrentTab")) Tabs.ColourTabs();
    return ui::WindowManager::TakeNewSelection();
  }


 private:
  int m_user = 0;
};

struct UserRow {
  rt::String<40> User;
};
// The column name here is the one Init passes to m_names, so change both together.
const winclasses::RowDesc<UserRow> kUserRow("UserRow", {
    {"U_:USER", &UserRow::User},
});

class BrowseUsersWindow : public winclasses::RecordList {
 public:
  BrowseUsersWindow() : RecordList("BrowseUsers"), m_names(files::Access_USERS) {}

  ui::Level Init() override {
    const ui::Level start =
        StartList({&files::Relate_USERS}, {"Users", winclasses::ListFrame::Child, 200, 180, 190, 160});
    // Any other level is passed on unchanged, before a control exists.
    if (start != ui::Level::Benign) return start;

    ui::Window& w = window();
    const int sheet = w.sheet("?CurrentTab").at(4, 4, 192, 140).feq();
    m_tab = w.tab("?Tab:User", "User", sheet).feq();
    m_list = w.add<ui::ListControl>(0, "?Browse:1")
                 .from(m_names.Queue, kUserRow)
                 .format("160L(2)|M~User~@s40@")
                 .at(8, 20, 184, 120)
                 .on(m_tab)
                 .feq();
    m_names.Init(m_list, *this, files::Relate_USERS, files::U_KeyUser, "U_:USER");
    ui::BrowseClass& browse = m_names.Browse;
    browse.SelectControl = w.button("?Select", "&Select").at(4, 148, 36, 14).feq();
    AddRecordButtons(browse, {44, 148, 36, 14, 4}, "&New", "&Edit", "Delete");
    CancelControl = w.button("?Close", "Cl&ose").at(164, 148, 36, 14).feq();
    // The button is always made, so SelectControl is always set; it is merely hidden when the list
    // was not opened to select a user.
    if (Request != ui::SelectRecord) w.setProp(browse.SelectControl, ui::Prop::Hide, 1);
    AddItem(browse);
    Open();
    KeepPosition();
    InitTabs();
    return ui::Level::Benign;
  }

  ui::Level TakeNewSelection() override {
    // Moves the focus from the sheet on to the list, so the keyboard works on the rows.
    if (ui::FIELD() == window().feq("?CurrentTab")) window().select(m_list);
    return ui::WindowManager::TakeNewSelection();
  }

  // The number is ignored because one form serves all the record buttons. The busy cursor object
  // lives until the form has returned.
  int CallForm(int /*number*/) override {
    ui::BusyCursor busy;
    return UpdateUsers();
  }


 private:
  // Holds the queue the list control is bound to, so it has to live as long as the window.
  winclasses::NameList<UserRow> m_names;
  int m_tab = 0, m_list = 0;
};

}  // namespace

std::unique_ptr<ui::WindowManager> makeBrowseUsers() { return std::make_unique<BrowseUsersWindow>(); }

// The caller sets the request and the U_ buffer beforehand, since nothing is passed in.
int UpdateUsers() { return winclasses::RunWindow<UpdateUsersForm>(); }

}  // namespace ov::dialogs
