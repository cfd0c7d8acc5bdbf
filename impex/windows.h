// The windows of the import/export program: the export window "Choose Fields for Export...",
// the import window "Assign fields for Import...", the picture question and the program body
// that picks one of eight procedures from the command line. The work itself is ExportRun and
// ImportRun; these classes only show it and ask for the file.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "impex/field_chooser.h"
#include "impex/field_lists.h"
#include "impex/import_run.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/queue.h"
#include "platform/ui/window_manager.h"

namespace ov::impex {

// Opens a table shared, creating it when missing; on any failure says why and answers false.
bool openImpexTable(const ImpexTable& table);

// A picture's room in the lists that show it (and keep it for the run).
constexpr size_t kPictureWidth = 30;

// AskPicture: the new picture, or "" when cancelled. A text not starting with "@" is refused
// with "Pictures must begin with "@"", one past kPictureWidth with its length, and asked again. Besides typing one, the user may pick one
// of offeredPictures(), each shown with an example ("@d10-  2026-12-31 (ISO 8601)").
std::string AskPicture(std::string_view current);
// The pictures the picture dialog offers, as shown, and the picture each stands for.
std::vector<std::pair<std::string, std::string>> offeredPictures();

// The folder where the last import file was read or export file written (kept in the data
// folder's POSITION.INI), where the file dialogs of both start; "" before the first.
std::string lastCsvFolder();
void rememberCsvFolder(const std::string& file);

class ExportWindow : public ui::WindowManager {
 public:
  explicit ExportWindow(const ImpexTable& table);
  ui::Level Init() override;
  ui::Level TakeAccepted() override;
  ui::Level TakeNewSelection() override;
  FieldChooser& chooser() { return m_chooser; }
  // The lists' views report a click or a selection key here: the entry it reached and the key
  // code (the left button or the key, with its Shift and Ctrl bits); it arrives as NewSelection.
  void listInput(FieldChooser::List l, int index, int keycode);

 private:
  void refresh();
  void runExport();
  const ImpexTable& m_table;
  FieldChooser m_chooser;
  std::deque<int> m_reached[2];  // per list: entries reached by input not yet handled
  uint8_t m_header = 1;
  int m_all = 0, m_chosen = 0, m_add = 0, m_remove = 0, m_up = 0, m_down = 0, m_picture = 0,
      m_display = 0;
};

class ImportWindow : public ui::WindowManager {
 public:
  // `path` is the import file; `layout` holds its columns from the first lines. The window reads
  // the file's lines one at a time as samples, and the run reads the file itself.
  ImportWindow(const ImpexTable& table, std::string path, ImportLayout layout);
  ui::Level Init() override;
  ui::Level TakeAccepted() override;
  ui::Level TakeNewSelection() override;
  const ImportLayout& layout() const { return m_layout; }

  // A row of the source list: a column of the file, its picture and its value on the sample line.
  struct SourceRow {
    rt::String<50> Field;
    rt::String<kPictureWidth> Picture;
    rt::String<255> Value;
  };
  // A row of the target list: a field of the table and the column it takes, if any.
  struct TargetRow {
    rt::String<50> Field;
    rt::String<1> Equals;
    rt::String<50> Source;
  };

 private:
  void refresh();
  void offerButtons();
  void runImport();
  // Begins the check of the whole file with the assignment as it stands, while the window waits
  // for the user; a check begun with another assignment is dropped.
  void checkAhead();
  // The layout the run takes: the window's, with the header box's state.
  ImportLayout runLayout() const;
  const ImpexTable& m_table;
  std::string m_path;
  ImportLayout m_layout;
  CsvFileInput m_sampleIn;
  CsvReader m_sample;  // over m_sampleIn
  int m_sampleNumber = 1;
  uint8_t m_strip = 0;
  rt::Queue<SourceRow> m_sourceRows;
  rt::Queue<TargetRow> m_targetRows;
  int m_columns = 0, m_targets = 0, m_next = 0, m_rec = 0, m_picture = 0, m_assign = 0,
      m_auto = 0, m_unassign = 0, m_stripBox = 0;
  bool m_autoDisabled = false;
  std::string m_separatorHint;  // why the values sit in one column, for a file separated otherwise
  std::unique_ptr<ImportRun> m_ahead;  // checking the file with m_aheadLayout
  ImportLayout m_aheadLayout;
};

// ExportTodo, ImportContact...: the procedure for a table and a verb ('E' or 'I').
void ExportTable(const ImpexTable& table);
void ImportTable(const ImpexTable& table);

// ImpExDispatch: "E" or "I" and a table word from the command line; anything else does nothing.
// Answers whether a procedure ran.
bool ImpExDispatch();

}  // namespace ov::impex
