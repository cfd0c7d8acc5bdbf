// The wizard's window: a sheet of pages the buttons move between.
//
//   Current Query    the conditions; AND and OR add one, Change and Delete act on the highlighted
//                    one, Manual edits the whole text
//   Field Selection  the field of the condition
//   Operation        what to test on it
//   Value Entry      what the field is compared with: a constant value typed or chosen from the
//                    field's list, an expression, or another field of its kind; texts may compare
//                    with case significant, numbers by their absolute values (flags skip this page)
//   Manual Override  the query as text
//
// A query that is not made of the wizard's own conditions (typed by hand, or from elsewhere) is
// kept as text and shown as one line; AND and OR then ask before they replace it.
#include <cstddef>
#include <cstdlib>

#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"
#include "platform/rt/queue.h"
#include "platform/ui/control.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window_manager.h"

namespace ov::qwizard {

namespace {

// One row of the conditions list. The width 255 appears here, in both descriptors below and in the
// list's "@s255@" picture, so a change to one has to be made in all of them.
struct ElementRow {
  rt::String<255> Text;
};
const rt::FieldDesc kElementRowFields[] = {
    {"QW:Text", rt::FieldType::String, 255, 0, offsetof(ElementRow, Text)},
};
const rt::RecordDesc kElementRow{"QW", kElementRowFields, 255};

// Starts at 1 because the value is used directly as the sheet's Selected tab and as an index into
// showPage's kHeadings. The order must stay that in which Init creates the tabs.
enum Page { QueryPage = 1, FieldPage, OperationPage, ValuePage, ManualPage };

// Drop lists take their entries as one text split at '|', so {"Work", "Home"} becomes "Work|Home".
// An empty vector gives an empty text.
std::string join(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& item : items) {
    if (!s.empty()) s += '|';
    s += item;
  }
  return s;
}

// Add and Change put a condition into m_draft, the field, operation and value pages fill it in,
// and storeDraft copies it into m_conditions once it reads as an expression. Until then the list
// keeps its old content, so backing out costs nothing. A query that cannot be split into
// conditions lives in m_manualQuery instead, and while that text is non-empty it takes precedence
// over m_conditions wherever the query is shown, changed or returned.
class QueryWizardWindow : public ui::WindowManager {
 public:
  // Keeps a reference to `fields`, which must therefore outlive the window; the text is taken over
  // as an own copy.
  QueryWizardWindow(const QueryFields& fields, std::string text)
      : ui::WindowManager("QueryWizard"), m_fields(fields), m_original(std::move(text)) {}

  // Empty until finish accepts a query, so it means something only after Run has returned
  // RequestCompleted.
  const std::string& result() const { return m_result; }

  // Builds every control first, then opens the window, and only then loads the query, since
  // loadQuery may put up a message and showPage sets properties and focus on the controls. The
  // numbers returned by feq() are kept because TakeAccepted and showPage address controls by them.
  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(displayText(171));
    w.at(-1, -1, 300, 190);
    m_heading = w.string("?Heading", displayText(154)).at(6, 4, 288, 10).feq();
    m_sheet = w.sheet("?Pages").wizard().at(4, 16, 292, 150).feq();

    // The first tab created is number 1 and so answers to QueryPage; the four further tabs follow
    // in the order of the Page enum.
    const int query = w.tab("?Tab:Query", displayText(154), m_sheet).feq();
    w.string("?Help:Add", displayText(155)).at(8, 20, 280, 10).on(query);
    w.string("?Help:Change", displayText(156)).at(8, 30, 280, 10).on(query);
    // The list draws from m_rows, which refreshList refills; a change to m_conditions does not
    // show until that has run.
    m_list = w.add<ui::ListControl>(0, "?Elements")
                 .from(m_rows, kElementRow)
                 .format("1020L(2)|M~" + displayText(154) + "~@s255@")
                 .at(8, 42, 216, 120)
                 .on(query)
                 .feq();
    m_and = button(w, "?And", 103, 101).at(230, 42, 60, 14).on(query).feq();
    m_or = button(w, "?Or", 127, 125).at(230, 60, 60, 14).on(query).feq();
    m_change = button(w, "?Change", 112, 110).at(230, 84, 60, 14).on(query).feq();
    m_delete = button(w, "?Delete", 115, 113).at(230, 102, 60, 14).on(query).feq();
    m_manual = button(w, "?Manual", 121, 119).at(230, 126, 60, 14).on(query).feq();

    const int field = w.tab("?Tab:Field", displayText(158), m_sheet).feq();
    w.group("?Group:Fields", displayText(159)).at(8, 20, 284, 60).on(field);
    w.string("?Help:Field", displayText(166)).at(14, 32, 270, 10).on(field);
    // Labels go in the order of m_fields.fields, unsorted, so that list position minus one is the
    // field's index. next and showPage both count on this.
    std::vector<std::string> labels;
    for (const QueryField& f : m_fields.fields) labels.push_back(listLabel(f));
    m_field = w.dropList("?Field", join(labels)).at(14, 46, 270, 12).on(field).feq();

    const int operation = w.tab("?Tab:Operation", displayText(164), m_sheet).feq();
    w.group("?Group:Operations", displayText(165)).at(8, 20, 284, 60).on(operation);
    w.string("?Help:Operation", displayText(168)).at(14, 32, 270, 10).on(operation);
    m_opField = w.string("?OperationField", "").at(14, 46, 270, 10).on(operation).feq();
    m_operation = w.dropList("?Operation", "").at(14, 60, 270, 12).on(operation).feq();

    const int value = w.tab("?Tab:Value", displayText(169), m_sheet).feq();
    w.string("?Help:Value", displayText(157)).at(14, 22, 270, 10).on(value);
    m_condition = w.string("?Condition", "").at(14, 36, 270, 10).on(value).feq();
    // The radio values "1", "2" and "3" written to m_sourceValue are the numbers of ValueSource;
    // showPage sets them from the enum and chosenSource turns them back.
    m_source = w.option("?Source", "").at(14, 48, 270, 22).use(m_sourceValue).on(value).feq();
    w.radio("?Source:Constant", displayText(151), m_source).value("1").at(20, 56, 80, 10);
    w.radio("?Source:Expression", displayText(152), m_source).value("2").at(104, 56, 80, 10);
    m_fieldRadio = w.radio("?Source:Field", displayText(153), m_source).value("3").at(188, 56, 90, 10).feq();
    // The entry, the choice list and the field list occupy the same place on the page.
    // showValueControls leaves just one of them visible.
    m_value = w.entry("?Value", "@s255").at(14, 76, 270, 12).use(m_valueText).on(value).feq();
    m_choice = w.dropList("?Choice", "").at(14, 76, 270, 12).on(value).feq();
    m_other = w.dropList("?OtherField", "").at(14, 76, 270, 12).on(value).feq();
    // Shares its place with the absolute check box below. They cannot collide, because one is
    // shown for text fields and the other for number fields.
    m_case = w.check("?CaseSensitive", displayText(162)).at(14, 96, 270, 10).use(m_caseSensitive).on(value).feq();
    m_absolute = w.check("?Absolute", displayText(161)).at(14, 96, 270, 10).use(m_absoluteFlag).on(value).feq();

    const int manual = w.tab("?Tab:Manual", displayText(160), m_sheet).feq();
    w.string("?Help:Manual", displayText(120)).at(8, 20, 280, 10).on(manual);
    m_expression = w.textBox("?Expression").at(8, 32, 284, 128).use(m_manualText).on(manual).feq();

    m_back = button(w, "?Back", 106, 104).at(70, 170, 54, 14).feq();
    m_next = button(w, "?Next", 124, 122).at(126, 170, 54, 14).feq();
    m_finish = button(w, "?Finish", 118, 116).at(182, 170, 54, 14).feq();
    CancelControl = button(w, "?Cancel", 109, 107).at(240, 170, 54, 14).feq();
    Open();

    loadQuery();
    showPage(QueryPage);
    return ui::Level::Benign;
  }

  // Routes each accepted control to its action. A double click or Enter in the list counts as
  // Change, while a plain selection there falls through to the base class, as does Cancel, which
  // was registered as CancelControl.
  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_and || feq == m_or) {
      addCondition(feq == m_and ? Link::And : Link::Or);
    } else if (feq == m_change ||
               (feq == m_list && (ui::KEYCODE() == ui::Key::MouseLeft2 || ui::KEYCODE() == ui::Key::Enter))) {
      changeCondition();
    } else if (feq == m_delete) {
      deleteCondition();
    } else if (feq == m_manual) {
      // The editor starts from the current query, so leaveManual can compare against the same text
      // and recognise that nothing was edited.
      m_manualText = currentText();
      showPage(ManualPage);
    } else if (feq == m_back) {
      back();
    } else if (feq == m_next) {
      next();
    } else if (feq == m_finish) {
      finish();
    } else if (feq == m_source) {
      (void)ui::UPDATE(m_source);
      // Must follow the UPDATE: the controls are chosen from m_sourceValue, which holds the
      // previous radio until the screen is read back.
      showValueControls();
    } else {
      return ui::WindowManager::TakeAccepted();
    }
    return ui::Level::Notify;
  }

 private:
  // `text` and `tip` are display text numbers, not texts, so a button's wording follows whatever
  // TC_SETQWDISPLAYTEXT has set by the time the window is built.
  ui::Button& button(ui::Window& w, std::string name, int text, int tip) {
    ui::Button& b = w.button(std::move(name), displayText(text));
    b.tip(displayText(tip));
    return b;
  }

  // Two fields of one label are told apart by their names.
  std::string listLabel(const QueryField& f) const {
    // The count includes the field itself, so a unique label gives 1 and stays bare. With two
    // fields labelled "Date", both count 2 and both show their names.
    int same = 0;
    for (const QueryField& other : m_fields.fields) same += other.label == f.label;
    return same > 1 ? f.label + " (" + f.name + ")" : f.label;
  }

  // ---- the query ----

  void loadQuery() {
    if (m_original.empty()) return;
    if (readQuery(m_fields, m_original, m_conditions)) return;
    // Not the wizard's own conditions: kept as text. Names the record no longer has are told.
    m_manualQuery = m_original;
    // The message only informs: the text stays loaded so the user can repair it, and finish runs
    // the same check again before it lets the query out.
    if (!m_fields.check(m_original))
      (void)ui::MESSAGE(displayText(38), displayText(37), ui::Icon::Exclamation);
  }

  // The query as it would be handed back, with an empty text meaning no filter. The result of
  // buildQuery can be ignored because conditions enter the list through readQuery or through
  // storeDraft, which has conditionText accept them first.
  std::string currentText() const {
    if (!m_manualQuery.empty()) return m_manualQuery;
    std::string text;
    (void)buildQuery(m_fields, m_conditions, text);
    return text;
  }

  // Rebuilds the rows from scratch. A manual query takes a single row, and an empty query gets a
  // placeholder row, so a row in the list does not by itself prove that a condition exists.
  void refreshList() {
    m_rows.FREE();
    if (!m_manualQuery.empty()) {
      m_rows.buf.Text = m_manualQuery.c_str();
      m_rows.ADD();
    } else if (m_conditions.empty()) {
      m_rows.buf.Text = displayText(163).c_str();
      m_rows.ADD();
    }
    for (size_t i = 0; i < m_conditions.size(); ++i) {
      const Condition& c = m_conditions[i];
      std::string line = describe(m_fields, c);
      // The link is shown in front of the condition it belongs to. The first has nothing before
      // it, so its link is left out.
      if (i > 0) line = (c.link == Link::Or ? "OR  " : "AND  ") + line;
      m_rows.buf.Text = line.c_str();
      m_rows.ADD();
    }
    ui::DISPLAY(m_list);
    // A manual query counts too: Change then opens the manual page and Delete drops the whole
    // text.
    const bool any = !m_conditions.empty() || !m_manualQuery.empty();
    window().setProp(m_change, ui::Prop::Disable, any ? 0 : 1);
    window().setProp(m_delete, ui::Prop::Disable, any ? 0 : 1);
  }

  // The highlighted condition (0-based), or -1.
  int highlighted() const {
    // CHOICE counts rows from 1, so row 3 of three conditions gives index 2. The upper bound also
    // rejects the placeholder row: with no conditions the size is 0, and row 1 yields -1.
    const int row = ui::CHOICE(m_list);
    return row >= 1 && row <= static_cast<int>(m_conditions.size()) ? row - 1 : -1;
  }

  // Starts a new condition, which will be appended at the end whatever row is highlighted.
  // Replacing a manual query needs a Yes, with No as the default button; any other answer leaves
  // everything as it was.
  void addCondition(Link link) {
    if (!m_manualQuery.empty()) {
      if (ui::MESSAGE(displayText(36), displayText(35), ui::Icon::Question, ui::BUTTON::Yes | ui::BUTTON::No,
                      ui::BUTTON::No) != ui::BUTTON::Yes)
        return;
      m_manualQuery.clear();
      refreshList();
    }
    // Tells storeDraft to append instead of overwrite. The fresh draft has field 0, so the field
    // page opens on the first field.
    m_editing = -1;
    m_draft = Condition{};
    m_draft.link = link;
    showPage(FieldPage);
  }

  // A manual query has no conditions to step through, so it goes to the text editor instead.
  void changeCondition() {
    if (!m_manualQuery.empty()) {
      m_manualText = m_manualQuery;
      showPage(ManualPage);
      return;
    }
    const int at = highlighted();
    if (at < 0) return;
    m_editing = at;
    // A copy, so the listed condition stays untouched until storeDraft writes the draft back to
    // m_conditions[m_editing].
    m_draft = m_conditions[at];
    showPage(FieldPage);
  }

  void deleteCondition() {
    if (!m_manualQuery.empty()) {
      m_manualQuery.clear();
    } else if (const int at = highlighted(); at >= 0) {
      m_conditions.erase(m_conditions.begin() + at);
      // Deleting the first of "a OR b" leaves b in front still carrying Or. With nothing before it
      // to join, it is put back to And, as storeDraft also does for the first condition.
      if (!m_conditions.empty()) m_conditions.front().link = Link::And;
    }
    refreshList();
  }

  // ---- pages ----

  void showPage(Page page) {
    m_page = page;
    ui::Window& w = window();
    w.setProp(m_sheet, ui::Prop::Selected, std::to_string(page));
    // Display text numbers of the headings, indexed by Page. Entry 0 is a filler because pages
    // start at 1; a new page needs an entry here.
    static const int kHeadings[] = {0, 154, 158, 164, 169, 160};
    w.setProp(m_heading, ui::Prop::Text, displayText(kHeadings[page]));
    w.setProp(m_back, ui::Prop::Disable, page == QueryPage ? 1 : 0);
    w.setProp(m_next, ui::Prop::Disable, page == FieldPage || page == OperationPage || page == ValuePage ? 0 : 1);
    // Finish is off on the field and operation pages, where the draft is still incomplete; on the
    // value page it stays on because finish stores the draft first.
    w.setProp(m_finish, ui::Prop::Disable, page == FieldPage || page == OperationPage ? 1 : 0);
    if (page == QueryPage) {
      refreshList();
      ui::SELECT(m_list);
    } else if (page == FieldPage) {
      w.setProp(m_field, ui::Prop::Selected, std::to_string(m_draft.field + 1));
      ui::SELECT(m_field);
    } else if (page == OperationPage) {
      const QueryField& f = m_fields.fields[m_draft.field];
      w.setProp(m_opField, ui::Prop::Text, listLabel(f));
      // Kept in a member because next turns the chosen list position back into an Op through it.
      m_ops = operationsFor(f);
      std::vector<std::string> names;
      // Stays at the first operation when the draft's operation is not offered, as can happen
      // after switching from a text field to a number field.
      int chosen = 1;
      for (size_t i = 0; i < m_ops.size(); ++i) {
        names.push_back(displayText(static_cast<int>(m_ops[i])));
        if (m_ops[i] == m_draft.op) chosen = static_cast<int>(i) + 1;
      }
      w.setProp(m_operation, ui::Prop::From, join(names));
      w.setProp(m_operation, ui::Prop::Selected, std::to_string(chosen));
      ui::SELECT(m_operation);
    } else if (page == ValuePage) {
      const QueryField& f = m_fields.fields[m_draft.field];
      w.setProp(m_condition, ui::Prop::Text, listLabel(f) + " " + displayText(static_cast<int>(m_draft.op)));
      // The check boxes, the radio and the entry are bound to members, so the draft is copied into
      // those first and the DISPLAY below brings them to the screen.
      m_caseSensitive = m_draft.caseSensitive ? 1 : 0;
      m_absoluteFlag = m_draft.absolute ? 1 : 0;
      m_sourceValue = std::to_string(static_cast<int>(m_draft.source));
      if (f.entry == EntryKind::Choice) {
        w.setProp(m_choice, ui::Prop::From, join(f.choices));
        // Falls back to the first choice when the draft's value is not one of them, for instance
        // for a new condition with an empty value.
        int chosen = 1;
        for (size_t i = 0; i < f.choices.size(); ++i)
          if (f.choices[i] == m_draft.value) chosen = static_cast<int>(i) + 1;
        w.setProp(m_choice, ui::Prop::Selected, std::to_string(chosen));
      }
      m_valueText = m_draft.source == ValueSource::Field ? std::string() : m_draft.value;
      // Holds indexes into m_fields.fields. If it is {0, 3}, the second list entry stands for
      // field 3, and storeDraft maps the choice back the same way.
      m_others = comparableFields(m_fields, m_draft.field);
      std::vector<std::string> labels;
      int other = 1;
      for (size_t i = 0; i < m_others.size(); ++i) {
        labels.push_back(listLabel(m_fields.fields[m_others[i]]));
        if (m_others[i] == m_draft.otherField) other = static_cast<int>(i) + 1;
      }
      w.setProp(m_other, ui::Prop::From, join(labels));
      w.setProp(m_other, ui::Prop::Selected, std::to_string(other));
      // A field with no other of its kind has nothing to compare with.
      w.setProp(m_fieldRadio, ui::Prop::Disable, m_others.empty() ? 1 : 0);
      ui::DISPLAY();
      showValueControls();
    } else if (page == ManualPage) {
      ui::DISPLAY(m_expression);
      ui::SELECT(m_expression);
    }
  }

  // atoi gives 0 for an empty or unreadable text, which ends up as Constant like any number other
  // than 2 and 3.
  ValueSource chosenSource() const {
    const int n = std::atoi(m_sourceValue.c_str());
    return n == 2 ? ValueSource::Expression : n == 3 ? ValueSource::Field : ValueSource::Constant;
  }

  // The value page's controls for the chosen source: the field's list or the entry for a
  // constant, the entry for an expression, the list of fields for another field.
  void showValueControls() {
    ui::Window& w = window();
    const QueryField& f = m_fields.fields[m_draft.field];
    const ValueSource source = chosenSource();
    // The choice list serves constants only. For an expression on a choice field the plain entry
    // is shown, since the text need not be one of the choices.
    const bool choice = source == ValueSource::Constant && f.entry == EntryKind::Choice;
    const bool typed = source == ValueSource::Expression || (source == ValueSource::Constant && !choice);
    w.setProp(m_value, ui::Prop::Hide, typed ? 0 : 1);
    w.setProp(m_choice, ui::Prop::Hide, choice ? 0 : 1);
    w.setProp(m_other, ui::Prop::Hide, source == ValueSource::Field ? 0 : 1);
    w.setProp(m_case, ui::Prop::Hide, f.value == ValueKind::Text ? 0 : 1);
    w.setProp(m_absolute, ui::Prop::Hide, f.value == ValueKind::Number && !f.isDate() && !f.isTime() ? 0 : 1);
    ui::SELECT(typed ? m_value : choice ? m_choice : m_other);
  }

  // Steps back without touching m_conditions, except from the manual page, where leaveManual takes
  // over the edited text before the query page is drawn from it.
  void back() {
    switch (m_page) {
      case FieldPage: showPage(QueryPage); break;
      case OperationPage: showPage(FieldPage); break;
      case ValuePage: showPage(OperationPage); break;
      case ManualPage: leaveManual(); showPage(QueryPage); break;
      default: break;
    }
  }

  // Moves the draft one page on. An operation that takes no value ends the path early: storeDraft
  // is then called while m_page is still OperationPage.
  void next() {
    if (m_page == FieldPage) {
      const int chosen = ui::CHOICE(m_field);
      if (chosen < 1) return;
      // A value entered for one field is meaningless for another, so it goes together with its
      // source. Choosing the same field again keeps both.
      if (chosen - 1 != m_draft.field) {
        m_draft.value.clear();
        m_draft.source = ValueSource::Constant;
        m_draft.otherField = -1;
      }
      m_draft.field = chosen - 1;
      showPage(OperationPage);
    } else if (m_page == OperationPage) {
      const int chosen = ui::CHOICE(m_operation);
      if (chosen < 1 || chosen > static_cast<int>(m_ops.size())) return;
      m_draft.op = m_ops[chosen - 1];
      if (takesValue(m_draft.op))
        showPage(ValuePage);
      else
        (void)storeDraft();
    } else if (m_page == ValuePage) {
      (void)storeDraft();
    }
  }

  // The condition of the pages into the query; false (staying on the value page) when its value
  // cannot be read.
  bool storeDraft() {
    const QueryField& f = m_fields.fields[m_draft.field];
    // Reset first, because on the path without a value page the lines below do not set them, and a
    // changed condition could otherwise keep settings from its earlier operation.
    m_draft.source = ValueSource::Constant;
    m_draft.otherField = -1;
    m_draft.absolute = false;
    if (m_page == ValuePage) {
      (void)ui::UPDATE();
      m_draft.source = chosenSource();
      if (m_draft.source == ValueSource::Field) {
        const int chosen = ui::CHOICE(m_other);
        // Without a valid choice this becomes -1, which names no field, so conditionText refuses
        // the condition.
        m_draft.otherField = chosen >= 1 && chosen <= static_cast<int>(m_others.size()) ? m_others[chosen - 1] : -1;
        m_draft.value.clear();
      } else if (m_draft.source == ValueSource::Constant && f.entry == EntryKind::Choice) {
        const int chosen = ui::CHOICE(m_choice);
        m_draft.value = chosen >= 1 && chosen <= static_cast<int>(f.choices.size()) ? f.choices[chosen - 1] : "";
      } else {
        m_draft.value = rt::CLIP(m_valueText);
      }
      // Each flag is taken over only for its own kind of field, because the hidden check box's
      // variable may still be set.
      m_draft.caseSensitive = f.value == ValueKind::Text && m_caseSensitive != 0;
      m_draft.absolute = f.value == ValueKind::Number && m_absoluteFlag != 0;
    } else {
      m_draft.value.clear();
      m_draft.caseSensitive = false;
    }
    std::string text, error;
    // An expression must read over the names the query may use.
    const bool good = conditionText(m_fields, m_draft, text, &error) &&
                      (m_draft.source != ValueSource::Expression || m_fields.check(text, &error));
    // On refusal m_conditions is unchanged, while the draft keeps what was entered. The message
    // shows the reason given by conditionText or check, and focus returns to the value.
    if (!good) {
      (void)ui::MESSAGE(error, displayText(169), ui::Icon::Exclamation);
      showValueControls();
      return false;
    }
    if (m_editing >= 0) {
      m_conditions[m_editing] = m_draft;
    } else {
      m_conditions.push_back(m_draft);
    }
    // Pressing OR on an empty list would otherwise store a first condition with Or.
    m_conditions.front().link = Link::And;
    m_editing = -1;
    showPage(QueryPage);
    return true;
  }

  // Leaving the manual page: a text the wizard made itself reads back into its conditions; any
  // other is kept as text.
  void leaveManual() {
    (void)ui::UPDATE(m_expression);
    const std::string text(rt::CLIP(m_manualText));
    // Leaves early so that merely looking at the text changes neither the conditions nor the
    // manual query.
    if (text == currentText()) return;
    std::vector<Condition> conditions;
    if (readQuery(m_fields, text, conditions)) {
      m_conditions = std::move(conditions);
      m_manualQuery.clear();
    } else {
      // Clearing the conditions here matters because refreshList lists them below the manual text
      // if there are any.
      m_manualQuery = text;  // replaces the conditions
      m_conditions.clear();
    }
  }

  // Settles the query and ends the window. Each early return leaves it open on the page where the
  // user can correct the input.
  void finish() {
    // A successful storeDraft has already moved m_page to QueryPage, so the code below takes the
    // branch with currentText, which then includes the condition just stored.
    if (m_page == ValuePage && !storeDraft()) return;
    std::string text;
    if (m_page == ManualPage) {
      (void)ui::UPDATE(m_expression);
      // Taken straight from the editor, without passing through leaveManual, so the text is
      // returned as typed even if it could be split into conditions.
      text = rt::CLIP(m_manualText);
    } else {
      text = currentText();
    }
    // An empty text is let through unchecked, since it stands for no filter at all.
    if (!text.empty() && !m_fields.check(text)) {
      (void)ui::MESSAGE(displayText(34), displayText(33), ui::Icon::Exclamation);
      if (m_page == ManualPage) ui::SELECT(m_expression);
      return;
    }
    m_result = text;
    // This response is what runQueryWizard tests; without it the result is not copied to the
    // caller.
    SetResponse(ui::RequestCompleted);
  }

  const QueryFields& m_fields;
  std::string m_original, m_result;
  std::vector<Condition> m_conditions;
  std::string m_manualQuery;  // a query kept as text
  // The condition being put together by the pages; the list does not see it before storeDraft.
  Condition m_draft;
  int m_editing = -1;  // the condition Change works on
  std::vector<Op> m_ops;
  Page m_page = QueryPage;

  rt::Queue<ElementRow> m_rows;
  // Bound to controls through use(): they hold what was last read by UPDATE or set by showPage,
  // not necessarily what is on the screen.
  std::string m_valueText, m_manualText, m_sourceValue = "1";
  std::vector<int> m_others;  // the fields offered to compare with, as the list shows them
  uint8_t m_caseSensitive = 0, m_absoluteFlag = 0;
  // Control numbers, 0 until Init has created the controls.
  int m_heading = 0, m_sheet = 0, m_list = 0, m_and = 0, m_or = 0, m_change = 0, m_delete = 0, m_manual = 0;
  int m_field = 0, m_opField = 0, m_operation = 0, m_condition = 0, m_value = 0, m_choice = 0, m_case = 0;
  int m_source = 0, m_fieldRadio = 0, m_other = 0, m_absolute = 0;
  int m_expression = 0, m_back = 0, m_next = 0, m_finish = 0;
};

}  // namespace

bool runQueryWizard(const QueryFields& fields, std::string& queryText) {
  // The pages index the field table from field 0 without checking for an empty one, so a wizard
  // without fields must not open.
  if (fields.fields.empty()) return false;
  QueryWizardWindow wizard(fields, queryText);
  if (wizard.Run() != ui::RequestCompleted) return false;
  // The caller's text is written only here, after completion.
  queryText = wizard.result();
  return true;
}

}  // namespace ov::qwizard
