/*
 * Builds and prints six reports: the category list, the to-do list by priority or by category, the
 * contact list in a chosen order or by category, and the scheduled e-mail messages. Four ReportRun
 * subclasses set their page header in the constructor and answer the base class's hooks for
 * tables, key, filter and title; printRecord() then turns the current record into printed bands.
 * The hooks hand results to each other through members and through the global record buffers (CAT,
 * C_, CDT, SCH, SCR), so their order matters. FindEmailMessages_Schedule() scans the schedule into
 * a sorted queue of task and message pairs, and the e-mail report prints only messages found in
 * that queue.
 */
#include "reports/other_reports.h"

#include <algorithm>

#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/requests.h"
#include "platform/rt/date_time.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/progress_window.h"
#include "reports/criteria.h"
#include "reports/report_common.h"
#include "reports/report_run.h"

namespace ov::reports {

namespace {

using report::Align;
using report::Band;
using report::Canvas;
using report::Layout;

// The three areas must not overlap. The header starts at 500 and the detail at 1300, so a header
// band may be at most 800 high; the tallest here is 700. The detail ends at 1300 + 9000 = 10300,
// which leaves 100 clear before the footer at 10400. A header made taller than 800 needs the
// detail moved down and shortened to match.
Layout portrait(int width = 7500) {
  Layout l;
  l.header = {500, 500, width, 0};
  l.detail = {500, 1300, width, 9000};
  l.footer = {500, 10400, width, 0};
  l.font.points = 10;
  return l;
}

// ---- category list ------------------------------------------------------------------------------

class CategoryList : public ReportRun {
 public:
  // The page number is asked for inside the footer's closure, not when the run is built, so each
  // page shows its own number.
  CategoryList() : ReportRun("CategoryListReport", portrait()) {
    report().setHeader({700, [](Canvas& c) {
                          c.text(0, 0, 7500, 220, "Category List", c.font(12, true));
                          headingBar(c, 350, 7500, 220, {{0, "Category"}}, c.font());
                        }});
    report().setFooter({200, [](Canvas& c) {
                          c.text(0, 0, 2000, 200, "Page " + std::to_string(c.pageNumber()), c.font(8));
                        }});
  }

 protected:
  db::FileManager& mainFile() override { return files::Access_CATEGORIES; }
  std::string fileLabel() const override { return "Categories"; }
  db::Key key() override { return files::CAT_KeyCategory; }
  bool namesByLocale() const override { return true; }
  std::string filter() override { return {}; }
  bool hasClosingBand() const override { return false; }
  int previewOption() const override { return 8; }
  std::string title() const override { return "Category List"; }
  void printRecord() override {
    // The name is copied out of the shared CAT buffer and captured by value, so the band does not
    // depend on what that buffer holds later.
    const std::string name = files::CAT.Category.str();
    report().print({260, [name](Canvas& c) {
                      c.text(0, 30, 3000, 200, name);
                      c.line(0, 250, 3000);
                    }});
  }
};

// ---- to-do list ---------------------------------------------------------------------------------

class ToDoReport : public ReportRun {
 public:
  // One class serves both to-do lists; the flag picks the key, the filter, the extra table and the
  // title. The header and footer capture this, not the texts, because m_title and m_runDate are
  // still empty here and are filled only in reportOpened() and viewOpened().
  explicit ToDoReport(bool byCategory)
      : ReportRun(byCategory ? "ToDoByCategoryReport" : "ToDoByPriorityReport", portrait()), m_byCategory(byCategory) {
    report().setHeader({650, [this](Canvas& c) {
                          c.text(0, 0, 7500, 220, m_title, c.font(12, true));
                          headingBar(c, 330, 7500, 220,
                                     {{0, "Priority"}, {900, "Category"}, {2500, "To Do"}, {6500, "Done"}}, c.font());
                        }});
    report().setFooter({200, [this](Canvas& c) {
                          c.text(0, 0, 5000, 200, m_runDate);
                          c.text(5500, 0, 2000, 200, "Page " + std::to_string(c.pageNumber()), c.font(),
                                 Align::Right);
                        }});
  }

 protected:
  // Only the by-category list asks for a category; the priority list goes straight on.
  // CAT.Category starts as "General" and carries the category through the rest of the run:
  // filesOpened() and reportOpened() put it in the title and the filter compares each to-do with
  // it. Any response other than 1 ends the run.
  bool prepare() override {
    if (!m_byCategory) return true;
    files::CAT.Category = "General";
    files::GLOBALREQUEST = 4;
    criteriaDialogs().selectCategories();
    // A cancelled picker ends the run here: nothing further is asked.
    return files::GLOBALRESPONSE == 1;
  }
  // The filter text names CAT:Category, so the CAT buffer has to be bound for that name to
  // resolve. The priority list has no filter and needs no binding.
  void bindNames(rt::Bindings& names) override {
    if (m_byCategory) names.bindRecord(files::Desc_CATEGORIES, &files::CAT);
  }
  db::FileManager& mainFile() override { return files::Access_TODO; }
  std::vector<db::FileManager*> otherFiles() override {
    if (m_byCategory) return {&files::Access_CATEGORIES};
    return {};
  }
  std::string fileLabel() const override { return "Todo"; }
  // Offers a title the user may change: "To Do List - General" for that category, or a blank one
  // for the priority list. Only response 2 stops the run; any other goes on with whatever
  // ReportTitle then holds.
  bool filesOpened() override {
    ReportTitle = m_byCategory ? "To Do List - " + std::string(files::CAT.Category.view()) : std::string();
    files::GLOBALREQUEST = 4;
    criteriaDialogs().setReportTitle();
    return files::GLOBALRESPONSE != 2;  // a cancelled title ends the run before anything is read
  }
  db::Key key() override { return m_byCategory ? files::TDO_KeyCategory : files::TDO_KeyPriority; }
  // Both sides are upper-cased, so a to-do filed under "general" is still listed for "General". An
  // empty filter lets the priority list take in every to-do.
  std::string filter() override {
    return m_byCategory ? "UPPER(TDO:Category) = UPPER(CAT:Category)" : std::string();
  }
  bool hasClosingBand() const override { return false; }
  std::string title() const override { return m_title; }

  void viewOpened() override { m_runDate = rt::FORMAT(rt::TODAY(), "@D18"); }
  // Works out a default title first, then lets a non-blank ReportTitle replace it. A title left
  // blank in the priority list therefore prints as "To Do List - By Priority".
  void reportOpened() override {
    m_title = m_byCategory ? "To Do List - " + files::CAT.Category.str() : "To Do List - By Priority";
    if (!ReportTitle.isBlank()) m_title = ReportTitle.str();
  }

  void printRecord() override {
    const files::TodoRec& t = files::TDO;
    std::string text = rt::CLIP(t.Notes);
    // The resolution follows the notes on a new line, and only in the by-category list. Blank
    // resolutions are skipped so that they add no empty line.
    if (m_byCategory && !rt::CLIP(t.Resolution).empty()) text += "\r" + t.Resolution;
    const bool done = t.Done != 0;
    const std::string priority = rt::FORMAT(t.Priority, "@n2"), category = t.Category.str(), todo = t.ToDo.str(),
                      completed = userDate(t.CompletionDate);
    // The closure captures copies of the formatted values, so nothing in it reads the TDO buffer.
    // The notes begin at 240, below the row of fields that runs from 20 to 220, and are left out
    // altogether when there is no text.
    report().print({280, [=](Canvas& c) {
                      c.check(0, 20, 200, 200, "", done);
                      c.text(300, 20, 500, 200, priority);
                      c.text(900, 20, 1550, 200, category);
                      c.text(2500, 20, 3950, 200, todo);
                      c.text(6500, 20, 1000, 200, completed);
                      if (!text.empty()) c.textBlock(900, 240, 6600, text, c.font(9));
                    }});
  }

 private:
  bool m_byCategory;
  std::string m_title, m_runDate;
};

// ---- contacts -----------------------------------------------------------------------------------

class ContactsRun : public ReportRun {
 public:
  // Serves both contact lists. The flag changes the columns and the group headings, while the sort
  // order comes separately from prepare() and key(). The header captures this because m_heading
  // and m_printed are set only after construction.
  explicit ContactsRun(bool byCategory)
      : ReportRun(byCategory ? "ContactsByCategoryReport" : "ContactsReport", portrait()), m_byCategory(byCategory) {
    report().setHeader({700, [this](Canvas& c) {
                          c.text(0, 0, 4500, 220, m_heading, c.font(12, true));
                          c.text(4500, 0, 2000, 200, m_printed);
                          c.text(6500, 0, 1000, 200, "Page " + std::to_string(c.pageNumber()), c.font(),
                                 Align::Right);
                          if (m_byCategory)
                            headingBar(c, 330, 7500, 220,
                                       {{0, "Category"}, {1500, "Contact Name/Address"}, {4000, "Phone Numbers"},
                                        {5800, "Default Contact/E-Mail/Web"}},
                                       c.font(9));
                          else
                            headingBar(c, 330, 7500, 220,
                                       {{0, "Contact #"}, {900, "Contact Name/Address"}, {4000, "Phone Numbers"},
                                        {6200, "Category"}},
                                       c.font(9));
                          c.line(0, 600, 7500);
                        }});
  }

 protected:
  // Takes the order chosen elsewhere out of the global and clears it at once, so the choice holds
  // for this run and the next one does not inherit it.
  bool prepare() override {
    m_order = GLO.ContactOrder.str();
    GLO.ContactOrder.clear();
    return true;
  }
  bool hasQueryStep() const override { return true; }
  std::span<const QueryField> queryFields() const override { return contactQueryFields(); }
  std::string queryTable() const override { return "CONTACTS"; }
  // A query may name detail fields (CDT:...), and those names are read from this buffer when the
  // expression is evaluated. The hook in setRanges() depends on this binding.
  void bindNames(rt::Bindings& names) override { names.bindRecord(files::Desc_CONTACTDETAILS, &files::CDT); }
  db::FileManager& mainFile() override { return files::Access_CONTACT; }
  std::vector<db::FileManager*> otherFiles() override { return {&files::Access_CONTACTDETAILS}; }
  std::string fileLabel() const override { return "Contact"; }
  bool namesByLocale() const override { return true; }  // each order leads with a name
  // Turns the order's name into a key. A blank or unknown order falls back to Category and is
  // written back to m_order, because viewOpened() builds the heading from it: with no order given
  // the heading reads "Contacts by Category". For that the key must be asked for before the view
  // opens.
  db::Key key() override {
    if (m_order == "Company") return files::C_KeyCompany;
    if (m_order == "First Name") return files::C_KeyFirstName;
    if (m_order == "Last Name") return files::C_KeyLastName;
    m_order = "Category";
    return files::C_KeyCategory;
  }
  // A query over the details selects a contact when any of its details matches it.
  std::string filter() override { return namesDetails() ? std::string() : queryText(); }
  // Handles queries over the details, for which filter() returns an empty string. One contact can
  // have many detail records, so the query is parsed once here and tested by a hook for each
  // contact. If it does not parse, the user is told, no hook is set and the contacts are listed
  // unfiltered.
  void setRanges(db::ViewManager& view) override {
    if (!namesDetails()) return;
    // Held by a shared pointer that the hook copies, because the hook is called after setRanges()
    // has returned and the parsed expression must still exist then.
    auto expr = std::make_shared<rt::Expression>();
    rt::ExprError error;
    if (!expr->parse(queryText(), rt::threadBindings(), &error)) {
      ui::MESSAGE("Error: (" + error.message + ") attempting to frame the current VIEW. Filter and Range Limits "
                  "ignored.", "View Open Error", ui::Icon::Exclamation);
      return;
    }
    // Loads the contact's details one after another into the bound CDT buffer and evaluates the
    // query on each, stopping at the first match. With details "Red" and "Blue", a query for
    // "Blue" fails on the first, matches the second and selects the contact. A single detail has
    // to satisfy the whole query; parts matched by different details do not add up.
    view.SetFilterHook([expr] {
      // CDT is shared with the rest of the program, so its contents are kept here and put back
      // before the hook returns.
      const files::ContactDetailRec saved = files::CDT;
      bool any = false, seen = false;
      files::CDT = files::ContactDetailRec{};
      files::CDT.ClientID = files::C_.ClientID;
      // Starts at the contact's first detail and reads on until the ClientID changes, which relies
      // on the key keeping one contact's details together.
      if (files::CONTACTDETAILS.setFrom(files::CDT_K_Contact) == rt::Err::None) {
        while (!any && files::CONTACTDETAILS.next() == rt::Err::None && files::CDT.ClientID == files::C_.ClientID) {
          seen = true;
          any = expr->isTrue();
        }
      }
      // A contact without details is tested once against a blank detail record, so a query that a
      // blank value satisfies, or one joined by OR to a contact field, can still select it.
      if (!seen) {
        files::CDT = files::ContactDetailRec{};
        any = expr->isTrue();
      }
      files::CDT = saved;
      return any;
    });
  }
  std::string title() const override { return m_heading; }
  // Runs after key() has settled m_order. The counter goes back to zero here so that the closing
  // band counts only the contacts printed from this view.
  void viewOpened() override {
    m_heading = "Contacts by " + m_order;
    m_count = 0;
  }
  void reportOpened() override {
    m_printed = rt::FORMAT(rt::TODAY(), "@d17") + " " + rt::FORMAT(rt::CLOCK(), "@t7");
  }

  void printRecord() override {
    // Works on a copy of the contact, which the closures below capture in turn, so the bands do
    // not depend on the shared buffer.
    const files::ContactRec c = files::C_;
    // Prints a group heading when the category differs from that of the contact before. This gives
    // one heading for each category only while contacts arrive in category order; in another order
    // the same heading would come again.
    if (m_byCategory && !(c.ContactCategory == m_category.view())) {
      m_category = c.ContactCategory.view();
      const std::string category = m_category.str();
      report().print({300, [category](Canvas& cv) {
                        cv.box(0, 20, 2500, 240);
                        cv.text(60, 50, 2400, 200, category, cv.font(10, true));
                      }});
    }
    // Builds "Last, First (Company)" and leaves out blank parts: Smith, Ann and Acme give "Smith,
    // Ann (Acme)", and without a first name "Smith (Acme)". Comparing with a single space treats
    // both empty and space-filled fields as blank.
    std::string name = c.LastName.str();
    if (c.FirstName > std::string_view(" ")) name += ", " + c.FirstName.str();
    if (c.Company > std::string_view(" ")) name += " (" + c.Company.str() + ")";
    ++m_count;
    const bool byCategory = m_byCategory;
    // The e-mail line stands under the postal code and the default contact, clear of both.
    report().print({byCategory ? 900 : 1000, [c, name, byCategory](Canvas& cv) {
                      const int x = byCategory ? 1500 : 900;
                      if (!byCategory) cv.text(0, 0, 800, 170, rt::FORMAT(c.ClientID, "@n_8"));
                      cv.text(x, 0, 2400, 170, name, cv.font(10, true));
                      // The three address lines stand at 170, 330 and 490 and the postal code at
                      // 650, ending at 810. That fits the 900 high band of the category list as
                      // well as the 1000 high one, so another line would need taller bands. Blank
                      // address lines keep their space.
                      int y = 170;
                      for (const auto* line : {&c.AddressLine1, &c.AddressLine2, &c.AddressLine3}) {
                        cv.text(x, y, 2400, 160, line->str());
                        y += 160;
                      }
                      cv.text(x, y, 2400, 160, c.PostalCode.str());
                      const std::pair<const char*, std::string> phones[] = {
                          {"Business:", c.WorkDayPhone.str()}, {"Residence:", c.HomeEveningPhone.str()},
                          {"Other:", c.OtherPhone.str()}, {"Fax:", c.Fax.str()}};
                      // Back to the top for the second column. Four phone rows of 160 end at 640,
                      // just above the default contact that the plain list places at 660.
                      y = 0;
                      for (const auto& [caption, value] : phones) {
                        cv.text(4000, y, 750, 160, caption, cv.font(9));
                        cv.text(4750, y, byCategory ? 1000 : 1400, 160, value, cv.font(9));
                        y += 160;
                      }
                      if (byCategory) {
                        cv.text(5800, 0, 1700, 160, c.DefaultContact.str(), cv.font(9));
                        cv.text(5800, 160, 1700, 160, c.Email.str(), cv.font(9));
                        cv.text(5800, 320, 1700, 160, c.WebSite.str(), cv.font(9));
                      } else {
                        cv.text(6200, 0, 1300, 160, c.ContactCategory.str(), cv.font(9));
                        cv.text(4000, 660, 1100, 160, "Default Contact:", cv.font(9));
                        cv.text(5100, 660, 900, 160, c.DefaultContact.str(), cv.font(9));
                        cv.text(0, 820, 600, 160, "E-mail:", cv.font(9));
                        cv.text(600, 820, 3300, 160, c.Email.str(), cv.font(9));
                        cv.text(4000, 820, 500, 160, "Web:", cv.font(9));
                        cv.text(4500, 820, 3000, 160, c.WebSite.str(), cv.font(9));
                      }
                    }});
    if (!c.Notes.empty() && !rt::CLIP(c.Notes).empty()) {
      const std::string notes = c.Notes;
      report().print({200, [notes](Canvas& cv) {
                        cv.text(900, 0, 600, 170, "Notes:", cv.font(9, true));
                        cv.textBlock(1500, 0, 6000, notes, cv.font(9));
                      }});
    }
    // The contact's label and value pairs, lowest sequence first.
    files::CDT = files::ContactDetailRec{};
    // Sets only the client in a cleared record, so that reading starts at this contact's first
    // detail; the loop ends when the ClientID changes. This moves the same CDT buffer that the
    // filter hook uses, which is why the hook positions the table afresh for each contact.
    files::CDT.ClientID = c.ClientID;
    bool first = true;
    if (files::CONTACTDETAILS.setFrom(files::CDT_K_Contact) == rt::Err::None) {
      while (files::CONTACTDETAILS.next() == rt::Err::None && files::CDT.ClientID == c.ClientID) {
        // The caption is printed inside the loop, on the first detail, so a contact with no
        // details gets no empty "Details:" line. The category list leaves it out.
        if (first && !m_byCategory)
          report().print({180, [](Canvas& cv) { cv.text(900, 0, 1000, 170, "Details:", cv.font(9, true)); }});
        first = false;
        std::string label = files::CDT.DataLabel.str();
        // Adds the colon only where the label has none: "Birthday" becomes "Birthday:", while
        // "Birthday:" stays as it is.
        if (label.find(':') == std::string::npos) label += ":";
        const std::string value = files::CDT.DataValue.str();
        report().print({170, [label, value](Canvas& cv) {
                          cv.text(1500, 0, 2000, 160, label, cv.font(9));
                          cv.text(3500, 0, 4000, 160, value, cv.font(9));
                        }});
      }
    }
    if (!m_byCategory) report().print({120, [](Canvas& cv) { cv.line(0, 60, 7500, 0, report::kLightGrey); }});
  }

  void printClosing() override {
    const int64_t count = m_count;
    report().print({300, [count](Canvas& cv) {
                      cv.text(0, 60, 1500, 200, "Contacts Printed:", cv.font(10, true));
                      cv.text(1500, 60, 1000, 200, rt::FORMAT(count, "@n_4"));
                    }});
  }

  // Opens the report itself before printing, so that the notice has a report to go into.
  void cancelled() override {
    openReport();
    report().print({300, [](Canvas& cv) {
                      cv.text(0, 60, 7500, 200, "** REPORT CANCELLED BY OPERATOR **", cv.font(10, true), Align::Center);
                    }});
  }

 private:
  // The query is upper-cased first, so "cdt:" counts as well. filter() and setRanges() both ask
  // this, which keeps them in step: a query goes to the view as filter text or to the hook, not to
  // both.
  bool namesDetails() const { return rt::UPPER(queryText()).find("CDT:") != std::string::npos; }

  bool m_byCategory;
  std::string m_order, m_heading, m_printed;
  rt::String<20> m_category;
  int64_t m_count = 0;
};

// ---- scheduled e-mail messages ----------------------------------------------------------------

bool isSendEmail(const files::ScriptingRec& s) {
  const std::string a = s.Action.str();
  return a == "Send Email" || a == "Send E-mail";
}

// Keeps the queue sorted by message and then by task, without duplicates. With (7,2) and (7,9)
// queued as message and task, (7,5) goes between them and a second (7,9) is dropped.
// EmailsRun::printRecord() relies on this order to find a message's tasks side by side.
void addPair(std::vector<ScheduledEmail>& queue, ScheduledEmail e) {
  auto less = [](const ScheduledEmail& a, const ScheduledEmail& b) {
    return a.EMAIL_ID != b.EMAIL_ID ? a.EMAIL_ID < b.EMAIL_ID : a.SCH_ID < b.SCH_ID;
  };
  auto it = std::lower_bound(queue.begin(), queue.end(), e, less);
  if (it == queue.end() || !(*it == e)) queue.insert(it, e);
}

// One task of the scan: its "OVEMAIL" command, or its script's "Send Email" steps.
void scanTask(std::vector<ScheduledEmail>& queue) {
  const files::ScheduleRec& t = files::SCH;
  const std::string command(t.Command.view());
  if (command.compare(0, 7, "OVEMAIL") == 0) {
    // Takes up to eight characters after the seven of "OVEMAIL", so "OVEMAIL12" gives message 12.
    // Text that is not a number gives 0, and the pair is queued all the same. The return below
    // means that such a task's script steps are not looked at.
    const std::string number = rt::CLIP(rt::SUB(command, 8, 8));
    const int32_t id = rt::NUMERIC(number) ? static_cast<int32_t>(rt::textToNumber(number)) : 0;
    addPair(queue, {t.ID, id});
    return;
  }
  const std::string type = t.TaskType.str();
  if (type == "Display Message" || type == "None") return;
  // Positions on the task's first script step by its ID and reads until the ID changes. A script
  // with two steps sending the same message still yields one pair, because addPair() drops the
  // repeat.
  files::SCR = files::ScriptingRec{};
  files::SCR.ID = t.ID;
  if (files::SCRIPTING.setFrom(files::SCR_KeyID) != rt::Err::None) return;
  while (files::SCRIPTING.next() == rt::Err::None && files::SCR.ID == t.ID)
    if (isSendEmail(files::SCR)) addPair(queue, {t.ID, files::SCR.EmailID});  // every sending task counts
}

class EmailsRun : public ReportRun {
 public:
  EmailsRun() : ReportRun("ScheduledEmailsReport", portrait()) {
    report().setHeader({400, [](Canvas& c) { c.text(0, 0, 7500, 240, "Scheduled E-mail Messages", c.font(12, true)); }});
    report().setFooter({200, [](Canvas& c) { c.text(0, 0, 2000, 200, "Page " + std::to_string(c.pageNumber())); }});
  }

 protected:
  // The queue is built before anything is printed, so an empty schedule ends the run with a
  // message and not with an empty report.
  bool prepare() override {
    FindEmailMessages_Schedule(m_queue);
    if (m_queue.empty()) {
      ui::MESSAGE("Nothing to print.", "Scheduled E-mails");
      return false;
    }
    return true;
  }
  void bindNames(rt::Bindings& names) override {
    names.bindRecord(files::Desc_SCHEDULE, &files::SCH);
    names.bindRecord(files::Desc_SCRIPTING, &files::SCR);
  }
  db::FileManager& mainFile() override { return files::Access_MESSAGES; }
  std::vector<db::FileManager*> otherFiles() override { return {&files::Access_SCHEDULE, &files::Access_SCRIPTING}; }
  // printRecord() reads schedule records into the shared buffer, so the buffers of both extra
  // tables are kept here and put back in printClosing().
  bool filesOpened() override {
    m_savedSchedule = files::SCHEDULE.saveBuffer();
    m_savedScripting = files::SCRIPTING.saveBuffer();
    return true;
  }
  std::string fileLabel() const override { return "Messages"; }
  db::Key key() override { return files::M_KeyContact; }
  std::string filter() override { return {}; }
  std::string title() const override { return "Scheduled E-mail Messages"; }

  // Called for each record of the message table, but prints only those that the queue names. After
  // the message's own fields come its text, any sender and server settings, and a line for each
  // task that sends it.
  void printRecord() override {
    const files::MessageRec m = files::M_;
    // Finds the message's first pair. As the queue is sorted by message, the rest follow directly:
    // with (7,2), (7,9), (8,1) as message and task, message 7 lists tasks 2 and 9 and the loop
    // below stops at 8.
    auto first = std::find_if(m_queue.begin(), m_queue.end(),
                              [&](const ScheduledEmail& e) { return e.EMAIL_ID == m.EmailID; });
    if (first == m_queue.end()) return;
    report().print({1500, [m](Canvas& c) {
                      const std::pair<const char*, std::string> rows[] = {
                          {"Mail Type:", m.MailType.str()},     {"Mail Format:", m.MailFormat.str()},
                          {"Category:", m.EmailToGroup.str()},  {"Email To:", m.EmailTo.str()},
                          {"Email To Name:", m.EmailToName.str()}, {"CC:", m.CC.str()},
                          {"BCC:", m.BCC.str()},                {"Subject:", m.Subject.str()},
                          {"HTML File:", m.HTMLFile.str()},     {"Attachment:", m.Attachment.str()}};
                      // Ten rows of 150 fill the band's 1500 exactly, so a further row needs a
                      // taller band.
                      int y = 0;
                      for (const auto& [label, value] : rows) {
                        c.text(0, y, 1300, 150, label, c.font(9, true));
                        c.text(1300, y, 6200, 150, value, c.font(9));
                        y += 150;
                      }
                    }});
    const std::string body = m.Message;
    report().print({200, [body](Canvas& c) {
                      c.text(0, 0, 1300, 150, "Message:", c.font(9, true));
                      c.textBlock(1300, 0, 6200, body, c.font(9));
                    }});
    // The block appears as soon as one of these fields is filled. The news password counts for
    // this test but is not among the rows printed.
    if (!m.Sender.isBlank() || !m.SenderName.isBlank() || !m.Mail_Server.isBlank() || !m.News_Server.isBlank() ||
        !m.News_User.isBlank() || !m.News_Password.isBlank())
      report().print({780, [m](Canvas& c) {
                        const std::pair<const char*, std::string> rows[] = {
                            {"Sender:", m.Sender.str()},         {"Sender Name:", m.SenderName.str()},
                            {"Mail : Server:", m.Mail_Server.str()}, {"News : Server:", m.News_Server.str()},
                            {"News : User:", m.News_User.str()}};
                        int y = 0;
                        for (const auto& [label, value] : rows) {
                          c.text(0, y, 1300, 150, label, c.font(9, true));
                          c.text(1300, y, 6200, 150, value, c.font(9));
                          y += 150;
                        }
                      }});
    // Only the first task line carries "Scheduled:". The closure captures the flag by value, so
    // clearing it after the band is handed over does not alter that line.
    bool caption = true;
    const files::ScheduleRec saved = files::SCH;
    for (auto it = first; it != m_queue.end() && it->EMAIL_ID == m.EmailID; ++it) {
      files::SCH.ID = it->SCH_ID;
      if (files::SCHEDULE.get(files::SCH_KeyID) != rt::Err::None) break;
      const std::string date = userDate(files::SCH.Date), time = userTime(files::SCH.Time),
                        category = files::SCH.Category.str(), description = files::SCH.Description.str();
      report().print({200, [=](Canvas& c) {
                        if (caption) c.text(0, 0, 1000, 170, "Scheduled:", c.font(9, true));
                        c.text(1000, 0, 1100, 170, date, c.font(9));
                        c.text(2100, 0, 800, 170, time, c.font(9));
                        c.text(2900, 0, 1500, 170, category, c.font(9));
                        c.text(4400, 0, 3100, 170, description, c.font(9));
                      }});
      caption = false;
    }
    files::SCH = saved;
    report().print({150, [](Canvas& c) { c.line(0, 75, 7500, 0, report::kLightGrey); }});
  }

  void printClosing() override {
    // Puts back what filesOpened() saved, then leaves the closing band to the base class.
    files::SCHEDULE.restoreBuffer(m_savedSchedule);
    files::SCRIPTING.restoreBuffer(m_savedScripting);
    ReportRun::printClosing();
  }

 private:
  std::vector<ScheduledEmail> m_queue;
  db::RecordImage m_savedSchedule, m_savedScripting;
};

}  // namespace

// Adds a pair to the queue for each enabled task that sends a message. The queue is not cleared
// first, so new pairs are merged into what the caller passes. SCH and SCR are used as work buffers
// and are left changed. If either table cannot be opened the queue stays as it was, and a SCHEDULE
// already opened is closed again.
void FindEmailMessages_Schedule(std::vector<ScheduledEmail>& queue, bool withWindow) {
  if (files::Access_SCHEDULE.Open() != rt::Err::None) return;
  if (files::Access_SCRIPTING.Open() != rt::Err::None) {
    (void)files::Access_SCHEDULE.Close();
    return;
  }
  (void)files::SCHEDULE.send("QUICKSCAN=on");
  // At least 1, so that the progress window is not given a total of zero for an empty schedule.
  const int64_t total = std::max<int64_t>(1, files::SCHEDULE.records());
  int64_t done = 0;
  // Starts ahead of the first enabled task: Disabled is 0, and the lowest possible date and time
  // sort before any real ones. The scan ends at the first record with Disabled set, which relies
  // on the key placing all enabled tasks together.
  files::SCH = files::ScheduleRec{};
  files::SCH.Disabled = 0;
  files::SCH.Date = INT32_MIN;
  files::SCH.Time = INT32_MIN;
  bool ok = files::SCHEDULE.setFrom(files::SCH_KeyDateEnabled) == rt::Err::None;
  // Reads up to the given number of tasks and returns true while there may be more. With 60
  // enabled tasks and batches of 25, the calls read 25, 25 and 10, and the third returns false. If
  // the starting position could not be set, the first call returns false and nothing is read.
  auto step = [&](int tasks) {
    for (int i = 0; ok && i < tasks; ++i) {
      if (files::SCHEDULE.next() != rt::Err::None || files::SCH.Disabled != 0) return false;
      ++done;
      scanTask(queue);
    }
    return ok;
  };
  // Both ways run the same step. The window takes 25 tasks at a time so that its progress is
  // updated between batches; without it, larger batches run in a plain loop until step() returns
  // false.
  if (withWindow) {
    ui::ProgressWindow progress(
        "Processing Records",
        [&](ui::ProgressWindow& w) {
          const bool more = step(25);
          w.setProgress(done, total);
          return more ? ui::ProgressWindow::Step::More : ui::ProgressWindow::Step::Done;
        },
        "FindEmailMessages:Schedule");
    progress.setText("Reading schedule...");
    progress.Run();
  } else {
    while (step(100)) {
    }
  }
  (void)files::SCHEDULE.send("QUICKSCAN=off");
  (void)files::Access_SCRIPTING.Close();
  (void)files::Access_SCHEDULE.Close();
}

// Each entry point builds a fresh run object that lasts for one call, so titles, counts and queues
// held in members do not pass from one report to the next.
int CategoryListReport() { return CategoryList().Run(); }
int ToDoByPriorityReport() { return ToDoReport(false).Run(); }
int ToDoByCategoryReport() { return ToDoReport(true).Run(); }
int ContactsReport() { return ContactsRun(false).Run(); }
int ContactsByCategoryReport() { return ContactsRun(true).Run(); }
int ScheduledEmailsReport() { return EmailsRun().Run(); }

}  // namespace ov::reports
