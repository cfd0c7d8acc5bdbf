// Saved queries: the store and the window a list's Query button opens.
//
// The store is one file per user, $XDG_CONFIG_HOME/orvane/queries.json: an object that holds,
// under each file label the lists hand the wizard ("SCHEDULE", "CLIPBOARD", ...), an array of
// {"description": ..., "query": ...}. Every change reads the file again under a lock on the folder
// (taken by the INI writers there as well), changes it and writes it whole beside the old one, so
// two programs saving at once both keep their query and a crash leaves the old or the new file.
// A file that cannot be read is never written over: its queries stay as they are and the window
// offers no change until it is mended.
//
//   Queries        "All Records", "Custom Query..." and the saved queries by description;
//                  Select runs the highlighted one (a saved one only while every name it uses is
//                  still known), New and Change go through the wizard and the description dialog,
//                  Delete asks through the description dialog, Close gives up the request
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/libs/query_wizard/query_wizard.h"
#include "platform/rt/file_replacement.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/paths.h"
#include "platform/rt/queue.h"
#include "platform/rt/text.h"
#include "platform/ui/control.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/prop.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window_manager.h"

namespace ov::qwizard {

// ---- the store -----------------------------------------------------------------------------------

std::string savedQueriesFile() { return rt::configFolder() + "/queries.json"; }

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Writers of the folder take turns.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd >= 0)
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int m_fd = -1;
};

// The whole file; an empty object when there is none. False (with `error`) when it cannot be read
// or is not the store's form.
bool readStore(QJsonObject& out, std::string* error) {
  const std::string path = savedQueriesFile();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) {
      out = QJsonObject();
      return true;
    }
    if (error) *error = "Cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "Cannot read " + path;
    return false;
  }
  const std::string bytes = buffer.str();
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
    out = QJsonObject();
    return true;
  }
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parse);
  if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
    if (error)
      *error = path + " is damaged" +
               (parse.error != QJsonParseError::NoError
                    ? " (" + parse.errorString().toStdString() + " at byte " + std::to_string(parse.offset) + ")"
                    : std::string(" (not an object)"));
    return false;
  }
  out = doc.object();
  return true;
}

bool queriesOf(const QJsonObject& store, std::string_view fileLabel, std::vector<SavedQuery>& out,
               std::string* error) {
  out.clear();
  const QJsonValue v = store.value(qs(fileLabel));
  if (v.isUndefined()) return true;
  if (!v.isArray()) {
    if (error) *error = savedQueriesFile() + " is damaged (\"" + std::string(fileLabel) + "\" is not a list)";
    return false;
  }
  for (const QJsonValue& item : v.toArray()) {
    const QJsonObject o = item.toObject();
    if (!item.isObject() || !o.value("description").isString() || !o.value("query").isString()) {
      if (error) *error = savedQueriesFile() + " is damaged (a query of \"" + std::string(fileLabel) + "\")";
      return false;
    }
    out.push_back({o.value("description").toString().toStdString(), o.value("query").toString().toStdString()});
  }
  return true;
}

}  // namespace

bool readSavedQueries(std::string_view fileLabel, std::vector<SavedQuery>& out, std::string* error) {
  QJsonObject store;
  if (!readStore(store, error)) {
    out.clear();
    return false;
  }
  return queriesOf(store, fileLabel, out, error);
}

bool changeSavedQueries(std::string_view fileLabel, const std::function<void(std::vector<SavedQuery>&)>& change,
                        std::string* error) {
  const std::string folder = rt::configFolder();
  if (rt::makeFolders(folder) != rt::Err::None) {
    if (error) *error = "Cannot make the folder " + folder;
    return false;
  }
  FolderLock lock(folder);
  QJsonObject store;
  std::vector<SavedQuery> queries;
  if (!readStore(store, error) || !queriesOf(store, fileLabel, queries, error)) return false;
  change(queries);
  QJsonArray list;
  for (const SavedQuery& q : queries)
    list.append(QJsonObject{{"description", qs(q.description)}, {"query", qs(q.text)}});
  if (list.isEmpty())
    store.remove(qs(fileLabel));
  else
    store.insert(qs(fileLabel), list);
  const QByteArray bytes = QJsonDocument(store).toJson(QJsonDocument::Indented);
  rt::FileReplacement file(savedQueriesFile());
  file.makePrivate();  // the queries' values are the user's texts
  if (!file.open() || !file.write(bytes.constData(), static_cast<size_t>(bytes.size())) || !file.commit()) {
    if (error) *error = file.error();
    return false;
  }
  return true;
}

// ---- the windows ---------------------------------------------------------------------------------

namespace {

struct QueryRow {
  rt::String<255> Description;
};
const rt::FieldDesc kQueryRowFields[] = {
    {"QR:Description", rt::FieldType::String, 255, 0, offsetof(QueryRow, Description)},
};
const rt::RecordDesc kQueryRow{"QR", kQueryRowFields, 255};

enum class DescriptionFor { Add, Change, Delete };

// The description dialog: OK keeps the description (true); Cancel goes back.
class DescriptionWindow : public ui::WindowManager {
 public:
  DescriptionWindow(DescriptionFor kind, std::string description)
      : ui::WindowManager("QueryDescription"), m_kind(kind), m_description(std::move(description)) {}

  const std::string& description() const { return m_description; }

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(displayText(m_kind == DescriptionFor::Add ? 235 : m_kind == DescriptionFor::Change ? 233 : 234));
    w.at(-1, -1, 260, 74);
    w.string("?Help", displayText(m_kind == DescriptionFor::Add ? 232 : m_kind == DescriptionFor::Change ? 231 : 230))
        .at(6, 6, 248, 20);
    w.prompt("?Prompt:Description", displayText(236)).at(6, 32, 70, 10);
    m_entry = w.entry("?Description", "@s80").at(78, 30, 176, 12).use(m_description).feq();
    if (m_kind == DescriptionFor::Delete) w.setProp(m_entry, ui::Prop::ReadOnly, 1);
    ui::Button& cancel = w.button("?Cancel", displayText(239));
    cancel.tip(displayText(237));
    CancelControl = cancel.at(144, 54, 54, 14).feq();
    ui::Button& ok = w.button("?OK", displayText(242));
    ok.tip(displayText(240));
    m_ok = ok.at(200, 54, 54, 14).feq();
    w.setProp(m_ok, ui::Prop::Default, 1);
    Open();
    ui::SELECT(m_entry);
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    if (ui::ACCEPTED() == m_ok) {
      (void)ui::UPDATE();
      m_description = rt::CLIP(m_description);
      if (m_description.empty()) {  // a query is known by its description
        ui::BEEP();
        ui::SELECT(m_entry);
        return ui::Level::Notify;
      }
      SetResponse(ui::RequestCompleted);
      return ui::Level::Notify;
    }
    return ui::WindowManager::TakeAccepted();
  }

 private:
  DescriptionFor m_kind;
  std::string m_description;
  int m_entry = 0, m_ok = 0;
};

bool askDescription(DescriptionFor kind, std::string& description) {
  DescriptionWindow dialog(kind, description);
  if (dialog.Run() != ui::RequestCompleted) return false;
  description = dialog.description();
  return true;
}

// The rows before the saved queries.
constexpr int kAllRecordsRow = 1;
constexpr int kCustomRow = 2;
constexpr int kFirstSavedRow = 3;

class SavedQueriesWindow : public ui::WindowManager {
 public:
  SavedQueriesWindow(const QueryFields& fields, std::string text)
      : ui::WindowManager("SavedQueries"), m_fields(fields), m_text(std::move(text)) {}

  const std::string& result() const { return m_text; }

  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(displayText(202));
    w.at(-1, -1, 280, 150);
    m_list = w.add<ui::ListControl>(0, "?Queries")
                 .from(m_rows, kQueryRow)
                 .format("1020L(2)|M~" + displayText(201) + "~@s255@")
                 .at(6, 6, 200, 138)
                 .feq();
    m_select = button(w, "?Select", 217, 215).at(214, 6, 60, 14).feq();
    m_new = button(w, "?New", 214, 212).at(214, 30, 60, 14).feq();
    m_change = button(w, "?Change", 205, 203).at(214, 48, 60, 14).feq();
    m_delete = button(w, "?Delete", 211, 209).at(214, 66, 60, 14).feq();
    CancelControl = button(w, "?Close", 208, 206).at(214, 130, 60, 14).feq();
    Open();

    std::string error;
    if (!readSavedQueries(m_fields.fileLabel, m_saved, &error)) {
      // The queries that are there are kept as they are: none is offered and none is written.
      m_storeBroken = true;
      (void)ui::MESSAGE(displayText(32) + "|" + error, displayText(31), ui::Icon::Exclamation);
    }
    int row = kCustomRow;
    if (!m_text.empty())
      for (size_t i = 0; i < m_saved.size(); ++i)
        if (m_saved[i].text == m_text) row = kFirstSavedRow + static_cast<int>(i);
    refresh(row);
    return ui::Level::Benign;
  }

  ui::Level TakeAccepted() override {
    const int feq = ui::ACCEPTED();
    if (feq == m_select ||
        (feq == m_list && (ui::KEYCODE() == ui::Key::MouseLeft2 || ui::KEYCODE() == ui::Key::Enter))) {
      selectQuery();
    } else if (feq == m_new) {
      newQuery();
    } else if (feq == m_change) {
      changeQuery();
    } else if (feq == m_delete) {
      deleteQuery();
    } else {
      return ui::WindowManager::TakeAccepted();
    }
    return ui::Level::Notify;
  }

  ui::Level TakeNewSelection() override {
    if (ui::FIELD() == m_list) enableButtons();
    return ui::WindowManager::TakeNewSelection();
  }

 private:
  ui::Button& button(ui::Window& w, std::string name, int text, int tip) {
    ui::Button& b = w.button(std::move(name), displayText(text));
    b.tip(displayText(tip));
    return b;
  }

  void refresh(int row) {
    m_rows.FREE();
    m_rows.buf.Description = displayText(302).c_str();
    m_rows.ADD();
    m_rows.buf.Description = displayText(303).c_str();
    m_rows.ADD();
    for (const SavedQuery& q : m_saved) {
      m_rows.buf.Description = q.description.c_str();
      m_rows.ADD();
    }
    ui::DISPLAY(m_list);
    window().setProp(m_list, ui::Prop::Selected, std::to_string(std::min<int>(row, static_cast<int>(m_rows.RECORDS()))));
    enableButtons();
    ui::SELECT(m_list);
  }

  // The highlighted saved query (0-based), or -1 on the first two rows.
  int savedAt() const {
    const int row = ui::CHOICE(m_list);
    return row >= kFirstSavedRow && row - kFirstSavedRow < static_cast<int>(m_saved.size()) ? row - kFirstSavedRow
                                                                                              : -1;
  }

  void enableButtons() {
    const bool saved = savedAt() >= 0;
    window().setProp(m_change, ui::Prop::Disable, saved && !m_storeBroken ? 0 : 1);
    window().setProp(m_delete, ui::Prop::Disable, saved && !m_storeBroken ? 0 : 1);
    window().setProp(m_new, ui::Prop::Disable, m_storeBroken ? 1 : 0);
  }

  void selectQuery() {
    const int row = ui::CHOICE(m_list);
    if (row == kAllRecordsRow) {
      m_text.clear();
    } else if (row == kCustomRow) {
      // A query for this once: Cancel in the wizard gives up the request.
      std::string text = m_text;
      if (!runQueryWizard(m_fields, text)) {
        SetResponse(ui::RequestCancelled);
        return;
      }
      m_text = text;
    } else if (const int at = savedAt(); at >= 0) {
      if (!m_fields.check(m_saved[at].text)) {
        (void)ui::MESSAGE(displayText(221), displayText(220), ui::Icon::Exclamation);
        return;
      }
      m_text = m_saved[at].text;
    } else {
      return;
    }
    SetResponse(ui::RequestCompleted);
  }

  // The wizard, then the description; Cancel in the description goes back to the wizard.
  // False when the wizard was cancelled (or finished without a condition).
  bool editAndDescribe(std::string& text, std::string& description, DescriptionFor kind) {
    for (;;) {
      if (!runQueryWizard(m_fields, text) || text.empty()) return false;
      if (askDescription(kind, description)) return true;
    }
  }

  void store(const std::function<void(std::vector<SavedQuery>&)>& change, int row) {
    std::string error;
    if (!changeSavedQueries(m_fields.fileLabel, change, &error)) {
      (void)ui::MESSAGE("The query was not saved.|" + error, displayText(41), ui::Icon::Exclamation);
      return;
    }
    (void)readSavedQueries(m_fields.fileLabel, m_saved, nullptr);
    refresh(row);
  }

  void newQuery() {
    std::string text, description;
    if (!editAndDescribe(text, description, DescriptionFor::Add)) return;
    store([&](std::vector<SavedQuery>& queries) { queries.push_back({description, text}); },
          kFirstSavedRow + static_cast<int>(m_saved.size()));
  }

  void changeQuery() {
    const int at = savedAt();
    if (at < 0) return;
    const SavedQuery old = m_saved[at];
    std::string text = old.text, description = old.description;
    if (!editAndDescribe(text, description, DescriptionFor::Change)) return;
    // The query as it was saved is the one replaced, wherever another program moved it meanwhile.
    store(
        [&](std::vector<SavedQuery>& queries) {
          for (SavedQuery& q : queries)
            if (q.description == old.description && q.text == old.text) {
              q = {description, text};
              return;
            }
          queries.push_back({description, text});
        },
        kFirstSavedRow + at);
  }

  void deleteQuery() {
    const int at = savedAt();
    if (at < 0) return;
    const SavedQuery old = m_saved[at];
    std::string description = old.description;
    if (!askDescription(DescriptionFor::Delete, description)) return;
    store(
        [&](std::vector<SavedQuery>& queries) {
          for (auto it = queries.begin(); it != queries.end(); ++it)
            if (it->description == old.description && it->text == old.text) {
              queries.erase(it);
              return;
            }
        },
        kFirstSavedRow + at - 1);
  }

  const QueryFields& m_fields;
  std::string m_text;
  std::vector<SavedQuery> m_saved;
  bool m_storeBroken = false;
  rt::Queue<QueryRow> m_rows;
  int m_list = 0, m_select = 0, m_new = 0, m_change = 0, m_delete = 0;
};

}  // namespace

bool TC_QWIZARD(const QueryFields& fields, std::string& queryText) {
  if (fields.fields.empty()) return false;
  SavedQueriesWindow window(fields, queryText);
  if (window.Run() != ui::RequestCompleted) return false;
  queryText = window.result();
  return true;
}

}  // namespace ov::qwizard
