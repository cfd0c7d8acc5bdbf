// The rows of a list of a task's script items, as the script item list and the task form's
// "Script" page show them: the action, its summary, and the item's id and place.
//
// Threading: GUI thread only (the browse reads the program's record buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datalib/records.h"
#include "datalib/script_status.h"
#include "platform/rt/queue.h"
#include "platform/rt/record.h"
#include "platform/rt/fixed_string.h"
#include "platform/ui/browse_class.h"

namespace ov::editors {

struct ScriptItemRow {
  rt::String<27> Action;
  rt::String<80> Summary;
  int32_t ID = 0;
  int32_t Sequence = 0;
};
inline const rt::FieldDesc kScriptItemRowFields[] = {
    {"SCR:Action", rt::FieldType::String, 27, 0, offsetof(ScriptItemRow, Action)},
    {"LOC:Summary", rt::FieldType::String, 80, 0, offsetof(ScriptItemRow, Summary)},
    {"SCR:ID", rt::FieldType::Long, 4, 0, offsetof(ScriptItemRow, ID)},
    {"SCR:Sequence", rt::FieldType::Long, 4, 0, offsetof(ScriptItemRow, Sequence)},
};
inline const rt::RecordDesc kScriptItemRow{"ScriptItemRow", kScriptItemRowFields, sizeof(ScriptItemRow)};
// The same rows read from a script template's items.
inline const rt::FieldDesc kTemplateItemRowFields[] = {
    {"OVD:Action", rt::FieldType::String, 27, 0, offsetof(ScriptItemRow, Action)},
    {"LOC:Summary", rt::FieldType::String, 80, 0, offsetof(ScriptItemRow, Summary)},
    {"OVD:WIZ_ID", rt::FieldType::Long, 4, 0, offsetof(ScriptItemRow, ID)},
    {"OVD:Sequence", rt::FieldType::Long, 4, 0, offsetof(ScriptItemRow, Sequence)},
};
inline const rt::RecordDesc kTemplateItemRow{"TemplateItemRow", kTemplateItemRowFields, sizeof(ScriptItemRow)};

// The "Details" of the item in the record buffer, as a row shows them. The lists' views make it
// under the name "LOC:Summary" to sort and filter by it.
inline std::string scriptItemSummary(const files::ScriptingRec& item = files::SCR) {
  std::string summary = files::SCRIPTSTATUS(item);
  summary.resize(rt::utf8CutLength(summary, 80));
  return summary;
}

// A browse over such rows: each row's summary is made from the item as it is read.
class ScriptItemRowsBrowse : public ui::BrowseClass {
 public:
  explicit ScriptItemRowsBrowse(rt::Queue<ScriptItemRow>& rows) : m_rows(rows) {}
  void SetQueueRecord() override {
    ui::BrowseClass::SetQueueRecord();
    m_rows.buf.Summary = scriptItemSummary(*item);
  }

  // The record buffer the rows are read into: a task's items, or a template's.
  const files::ScriptingRec* item = &files::SCR;

 protected:
  rt::Queue<ScriptItemRow>& m_rows;
};

}  // namespace ov::editors
