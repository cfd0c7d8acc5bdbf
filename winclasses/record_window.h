// What every records list and record form of the main program shares, so that each window holds
// only its own fields, columns, keys, texts and events.
//
// A list derives from RecordList. Its Init takes the request (a list opened to pick a record,
// GLOBALREQUEST 4, is a window of the caller's own; any other is the single instance, and a second
// start brings the first forward and closes), opens its files, builds its window, gives its
// browse the Insert/Change/Delete buttons, opens, and keeps its placement:
//
//   ui::Level Init() override {
//     if (!TakeListRequest()) return ui::Level::Notify;
//     if (!OpenRelations({&files::Relate_HOLIDAYS})) return ui::Level::Fatal;
//     Place(180, 170, 168, 155);
//     window().setTitle("Holidays");
//     ... the list and its browse ...
//     AddRecordButtons(m_browse, {4, 150, 38, 14, 3});
//     Open();
//     KeepPosition();
//     return ui::Level::Benign;
//   }
//   int CallForm(int) override { return UpdateHolidays(); }
//
// The browse's buttons call Run(number, request), which leaves the request in GLOBALREQUEST and
// calls CallForm(number); the browse reads its rows again after a completed form.
//
// A form derives from RecordForm over the relation it writes. Its Init takes the request (a view
// runs as a change with read-only controls), opens its files, primes a new record, builds its
// controls with OkControl and CancelControl, titles itself by the request, opens, and calls
// FormOpened for the required fields, the placement and the read-only styling:
//
//   ui::Level Init() override {
//     TakeFormRequest();
//     if (!OpenRelations({&files::Relate_HOLIDAYS})) return ui::Level::Fatal;
//     (void)PrimeInsert();
//     ... the controls ...
//     window().setTitle(FormTitle("Holiday"));
//     Open();
//     FormOpened();
//     Required.AddField(m_date, "HOL:HolidayDate", "Date of Holiday", "", "Holiday Date", true);
//     return ui::Level::Benign;
//   }
//
// OK checks the required fields (not when deleting nor, unless RequireInView, when viewing), then
// the window manager writes the record by the request: insert, change or delete. Both kinds answer
// GLOBALRESPONSE as they close and close the files they opened, the last opened first; a window's
// own classes that need closing go in KillParts. RunWindow<T>() runs either kind modally.
//
// Beside them, what several lists hold alike: CopyBrowse (a copy button that inserts a copy of the
// highlighted record), ListTab (a tab's key and locator), NameRow (a list of category names).
//
// Threading: GUI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/files/file_manager.h"
#include "platform/files/file.h"
#include "platform/files/relation_manager.h"
#include "platform/rt/record.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/queue.h"
#include "platform/files/view_manager.h"
#include "platform/ui/locator_class.h"
#include "platform/ui/browse_class.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_position.h"
#include "winclasses/colour_tab_class.h"
#include "winclasses/req_fld_class.h"
#include "winclasses/single_instance.h"

namespace ov::winclasses {

// Inserts through the file manager; changes and deletes through the relation manager, so the
// relations' rules apply. Each call reports its own errors through the data layer.
class RelationUpdateFile : public ui::UpdateFile {
 public:
  explicit RelationUpdateFile(db::RelationManager& relation) : m_relation(relation) {}
  rt::Err PrimeRecord(bool keepBuffer) override { return m_relation.Me.PrimeRecord(keepBuffer); }
  rt::Err Insert() override { return m_relation.Insert(); }
  rt::Err Change() override { return m_relation.Update(); }
  rt::Err Delete() override { return m_relation.Delete(); }
  void CancelAutoInc() override { (void)m_relation.Me.CancelAutoInc(); }  // best effort, as on Cancel
  void Watch(bool on) override {
    if (on)
      (void)m_relation.Me.file().watch();
    else
      m_relation.Me.file().unwatch();
  }

 private:
  db::RelationManager& m_relation;
};

// Takes the request a list left for its form, once as the form opens: a view runs as a change
// with read-only controls. GLOBALREQUEST and GLOBALRESPONSE are cleared for the next form.
void takeFormRequest(int& request, bool& viewOnly, bool& deleting);

// "New <kind>" for an insert, "Edit <kind>" for a change, "View <kind>" in view-only mode, and
// "Delete <kind>" for a delete, whose form shows the record read-only for OK to delete it.
std::string formTitle(int request, bool viewOnly, std::string_view kind);

// The life of both kinds: the files opened for the window, the placement, the answer on closing.
class RecordWindow : public ui::WindowManager {
 public:
  // Answers Response in GLOBALRESPONSE, lets the tabs go, runs KillParts, closes the window,
  // then the files.
  ui::Level Kill() override;

 protected:
  explicit RecordWindow(std::string procedure) : ui::WindowManager(std::move(procedure)) {}

  // Opens the files' relations in order; Kill closes those that opened, the last first. False as
  // soon as one fails (Init then answers Fatal).
  bool OpenRelations(std::initializer_list<db::RelationManager*> relations);
  // The same for files opened through their file manager alone, after the relations; Kill closes
  // them, the last first, before the relations.
  bool OpenFiles(std::initializer_list<db::FileManager*> files);
  // The window centred, `width` by `height`, resizable down to `minWidth` by `minHeight`.
  ui::Window& Place(int width, int height, int minWidth, int minHeight);
  // After Open: the window takes its saved place and keeps it as it moves and closes.
  void KeepPosition();
  // After Open: the tabs of the window's sheets in the house colours, the chosen tab highlighted;
  // Tabs.ColourTabs() again whenever the chosen tab may have changed.
  void InitTabs();
  // The window's own classes that close with it, before the window does.
  virtual void KillParts() {}

  ui::WindowPositionKeeper Position;
  // The answer of a window that closes without one (its Init stopped it): none, unless the
  // window's callers expect a cancel.
  int NoAnswer = 0;
  // False for a dialog that leaves GLOBALRESPONSE to its caller.
  bool Answers = true;

  // Open, then KeepPosition: the answer of an Init that has nothing more to do.
  ui::Level OpenInPlace();

  // A button that takes the controls' values into their variables, then acts.
  struct UpdatingButton {
    int control;
    std::function<void()> act;
  };
  // When `feq` is one of `buttons`: Update, then its action; true. False for any other control.
  bool TakeUpdatingButton(int feq, std::initializer_list<UpdatingButton> buttons);
  ColourTabClass Tabs;

 private:
  std::vector<db::RelationManager*> m_opened;
  std::vector<db::FileManager*> m_openedFiles;
};

// Where a list's Insert, Change and Delete buttons stand: the first at x, y, each of them
// `width` by `height`, each next one `gap` to the right of the one before.
struct ButtonRow {
  int x = 0, y = 0, width = 0, height = 0, gap = 0;
};

// Whether a list's window is a child of the main frame: always, unless it was opened to select a
// record, or never (a picker's dialog).
enum class ListFrame { Child, ChildUnlessSelecting, Dialog };

// A list's window as it opens: its title, its frame, its size and the least size it takes.
struct ListLook {
  std::string_view title;
  ListFrame frame = ListFrame::Child;
  int width = 0, height = 0, minWidth = 0, minHeight = 0;
};

class RecordList : public RecordWindow {
 public:
  using ui::WindowManager::Run;
  // A browse's button: the request goes to the form in GLOBALREQUEST.
  int Run(int number, int request) override;

 protected:
  explicit RecordList(std::string procedure) : RecordWindow(std::move(procedure)) {}

  // Takes the request into Request and clears GLOBALREQUEST and GLOBALRESPONSE. Unless it is the
  // select request (4), the list is the single instance: false when another thread shows it
  // already (it was brought forward; Init then answers Notify and the list closes). `allowed`,
  // when given, is asked first (a password): false from it keeps the list closed as well.
  bool TakeListRequest(const std::function<bool()>& allowed = {});
  // Runs form `number` (the browse's AskProcedure) on the request in GLOBALREQUEST; its response.
  // A list without forms (a picker) answers cancelled.
  virtual int CallForm(int /*number*/) { return ui::RequestCancelled; }
  // The browse's "?Insert", "?Change" and "?Delete" buttons in a row, calling form `form`.
  void AddRecordButtons(ui::BrowseClass& browse, ButtonRow at, std::string_view insert = "&New",
                        std::string_view change = "&Edit", std::string_view remove = "&Delete", int form = 1);
  // The list's copy button, and its popup item when named, enabled only while the browse has rows:
  // from now on, after every event the window takes, so that rows read as the window opens or
  // again after a change offer Copy at once.
  void EnableCopy(ui::BrowseClass& browse, int button, std::string_view popupItem = {});
  ui::Level TakeEvent() override;
  // The start of a list's Init: takes the request (TakeListRequest, with `allowed`), opens
  // `relations`, then titles, frames and places the window by `look`. Benign to go on; otherwise
  // what Init answers: Notify when the list stays closed, Fatal when a file did not open.
  ui::Level StartList(std::initializer_list<db::RelationManager*> relations, const ListLook& look,
                      const std::function<bool()>& allowed = {});

  SingleInstance Single;

 private:
  struct CopyControl {
    ui::BrowseClass* browse;
    int button;
    std::string popupItem;
  };
  void offerCopy(const CopyControl& copy);
  std::vector<CopyControl> m_copies;
};

class RecordForm : public RecordWindow {
 public:
  // Styles the controls again after a refresh while viewing or deleting.
  void Reset(bool force) override;
  // OK stops at the first empty required field.
  ui::Level TakeAccepted() override;
  ui::Level Kill() override;

 protected:
  // `updated` is the relation the form writes through.
  RecordForm(std::string procedure, db::RelationManager& updated)
      : RecordWindow(std::move(procedure)), m_file(std::in_place, updated), m_update(&*m_file) {}
  // A form whose record is written by a file of its own rules (kept by the form).
  RecordForm(std::string procedure, ui::UpdateFile& updated) : RecordWindow(std::move(procedure)), m_update(&updated) {}

  // Takes the request the list left (a view as a change, read-only) and writes through the
  // relation by it. `none` is the request of a form called with none.
  void TakeFormRequest(int none = 0);
  // A new record's buffer is cleared and numbered; nothing for the other requests.
  rt::Err PrimeInsert();
  // The title by the request (formTitle).
  std::string FormTitle(std::string_view kind) const { return formTitle(Request, m_viewOnly, kind); }
  // After Open: the required fields (those declared required), the placement, and when viewing
  // or deleting the read-only styling, the focus on Cancel when deleting.
  void FormOpened();
  // The read-only styling of a view or a delete; a form with more to lock extends it.
  virtual void StyleReadOnly();

  bool ViewOnly() const { return m_viewOnly; }
  bool Deleting() const { return m_deleting; }
  bool ReadOnly() const { return m_viewOnly || m_deleting; }
  bool Editing() const { return !ReadOnly(); }
  RelationUpdateFile& File() { return *m_file; }

  winclasses::ReqFldClass Required;
  // OK checks the required fields in view mode too.
  bool RequireInView = false;

 private:
  std::optional<RelationUpdateFile> m_file;
  ui::UpdateFile* m_update = nullptr;
  bool m_viewOnly = false, m_deleting = false;
};

// Runs a list or form modally on the current thread; its response.
template <class Window, class... Args>
int RunWindow(Args&&... args) {
  Window window(std::forward<Args>(args)...);
  return window.Run();
}

// A list's browse whose copy button inserts a new record primed as a copy of the highlighted one.
class CopyBrowse : public ui::BrowseClass {
 public:
  // The highlighted record goes to the form as a new one; nothing without rows.
  void AskCopy();
  rt::Err PrimeRecord(bool suppressClear) override;

 private:
  bool m_copy = false;
};

// Adds to `browse` an order by `key`, stepped through `step`, whose `locator` finds by `field`;
// the ranges and filters added next belong to it. The order's number.
int addLocatedOrder(ui::BrowseClass& browse, ui::StepClass& step, db::Key key, ui::LocatorClass& locator,
                    std::string_view field);

// A tab of a list: its control, its text, the key it sorts by and the field its locator reads.
struct ListTab {
  const char* name;
  const char* text;
  db::Key* key;
  const char* locatorField;
};

// The row of a list of names of 20 characters (the categories' lists).
struct NameRow {
  rt::String<20> Name;
};
// Its descriptor, the name read from `field` ("CAT:Category"); `row` names the row.
class NameRowDesc {
 public:
  NameRowDesc(const char* row, const char* field)
      : m_field{field, rt::FieldType::String, 20, 0, offsetof(NameRow, Name)}, m_desc{row, {&m_field, 1}, 20} {}
  NameRowDesc(const NameRowDesc&) = delete;
  NameRowDesc& operator=(const NameRowDesc&) = delete;
  operator const rt::RecordDesc&() const { return m_desc; }

 private:
  rt::FieldDesc m_field;
  rt::RecordDesc m_desc;
};

// A list of names over one key of one file (the category lists, the users): its rows, its view,
// its browse, the key's step and the locator on the name (incremental unless told). The window
// makes the list control from Queue and then calls Init.
template <class Row = NameRow, class LocatorType = ui::IncrementalLocatorClass, class BrowseType = ui::BrowseClass>
struct NameList {
  explicit NameList(db::FileManager& file) : View(file) {}
  // The browse of `list` reads `relation`'s file by `key`, locates on `field` and carries it to
  // the row (and to the buffer on a select).
  void Init(int list, ui::WindowManager& owner, db::RelationManager& relation, db::Key key, std::string_view field) {
    Browse.Init(list, View, owner, &relation);
    addLocatedOrder(Browse, Step, key, Locator, field);
    Browse.AddField(field, field);
  }

  rt::Queue<Row> Queue;
  db::ViewManager View;
  BrowseType Browse;
  ui::StepStringClass Step;
  LocatorType Locator;
};

// The descriptor of a list's row, laid out from its members: a field's type and width come from
// its member (String<N>, int32_t or uint8_t, or one element of an array of them), and its place
// in the declared layout follows the field before it.
//
//   const winclasses::RowDesc<HolidayRow> kHolidayRow("HolidayRow", {
//       {"HOL:HolidayDate", &HolidayRow::HolidayDate},
//       {"HOL:Holiday", &HolidayRow::Holiday},
//   });
template <class Row>
class RowDesc {
 public:
  struct Field {
    template <class T>
    Field(const char* name, T Row::*member) : desc{name, typeOf<T>(), widthOf<T>(), 0, offsetOf(member)} {}
    template <class T, size_t N>
    Field(const char* name, std::array<T, N> Row::*member, size_t index)
        : desc{name, typeOf<T>(), widthOf<T>(), 0, offsetOf(member) + index * sizeof(T)} {}
    rt::FieldDesc desc;
  };

  RowDesc(const char* name, std::initializer_list<Field> fields) {
    uint32_t size = 0;
    for (const Field& f : fields) {
      m_fields.push_back(f.desc);
      m_fields.back().layoutOffset = size;
      size += f.desc.width;
    }
    m_desc = rt::RecordDesc{name, m_fields, size};
  }
  RowDesc(const RowDesc&) = delete;
  RowDesc& operator=(const RowDesc&) = delete;
  operator const rt::RecordDesc&() const { return m_desc; }

 private:
  template <class T>
  static constexpr rt::FieldType typeOf() {
    if constexpr (std::is_same_v<T, int32_t>) {
      return rt::FieldType::Long;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      return rt::FieldType::Byte;
    } else {
      return rt::FieldType::String;
    }
  }
  template <class T>
  static constexpr uint32_t widthOf() {
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint8_t>) {
      return sizeof(T);
    } else {
      return uint32_t(T::size());  // String<N>
    }
  }
  template <class T>
  static size_t offsetOf(T Row::*member) {
    static const Row probe{};
    return size_t(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
  }

  std::vector<rt::FieldDesc> m_fields;
  rt::RecordDesc m_desc{};
};

// The key a form's HistoryKey is set to: it brings a field back from the record written last.
constexpr int kHistoryKey = 734;

}  // namespace ov::winclasses
