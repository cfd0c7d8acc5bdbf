/*
 * Turns the answers of the criteria dialog into what a report reads by: an order name, a filter
 * expression and a date range. The answers reach TMP from POSITION.INI or from the dialog,
 * applyCriteriaDefaults fills the blanks, and acceptCriteria saves them and builds the GLO and
 * RANGE values. scheduleKeyOf then maps the order name to a key, and bindCriteria ties the names
 * used in the filter to a copy of those values. Cancelling shows as both GLO strings being blank,
 * so an accepted run has to leave an order name behind.
 */
#include "reports/criteria.h"

#include "datalib/config.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "platform/rt/ini.h"
#include "platform/rt/text.h"

namespace ov::reports {

CriteriaGlobals GLO;
RangeGlobals RANGE;
TmpGlobals TMP;
String<80> ReportTitle;

namespace {

constexpr std::string_view kPositionIni = ".\\POSITION.INI";
constexpr std::string_view kPreserved = "Preserved";

}  // namespace

void clearCriteria() {
  GLO = CriteriaGlobals{};
  RANGE = RangeGlobals{};
  TMP = TmpGlobals{};
  ReportTitle.clear();
}

void applyCriteriaDefaults(int32_t today) {
  if (TMP.DateFrom == 0) TMP.DateFrom = today;
  if (TMP.DateTo == 0) TMP.DateTo = today + 30;
  if (TMP.OrderSelect.isBlank()) TMP.OrderSelect = "Date";
  if (TMP.DateSelect.isBlank()) TMP.DateSelect = "All";
  if (TMP.CategorySelect.isBlank()) TMP.CategorySelect = "All";
}

std::string orderNameOf(std::string_view orderSelect) {
  // Trailing blanks of the fixed-length field are cut before the comparison, which is exact in
  // case and spelling: "Task Type" gives "Sch:KeyTaskType", while "task type" falls through to the
  // date order.
  const std::string o = rt::CLIP(orderSelect);
  if (o == "Category") return "Sch:KeyCategory";
  if (o == "Category/Date") return "Sch:KeyCategoryDate";
  if (o == "Description") return "Sch:KeyTaskName";
  if (o == "Task Type") return "Sch:KeyTaskType";
  if (o == "Adv. Warn") return "Sch:KeyAdvanced";
  return "Sch:KeyDate";
}

void acceptCriteria() {
  // Both saves come before the date test below clears IncludeFutureOccurances; done after it, a
  // run over all dates would store 0 and lose the user's tick.
  files::PUTCONFIG("RIFO", files::REPORT.IncludeFutureOccurances ? "1" : "0");
  savePreservedCriteria();  // the answers as the user left them
  GLO.ReportFilter.clear();
  GLO.ReportOrder = "Sch:KeyDate";
  if (TMP.CategorySelect == "Selected") {
    GLO.ReportFilter = "Sch:Category=Glo:Category";
    GLO.Category = TMP.CategorySelected.view();
  }
  if (!(TMP.DateSelect == "Selected")) {
    files::REPORT.IncludeFutureOccurances = 0;
  } else {
    // A filter that isn't blank here is the category test, so the date test is joined to it with
    // AND. RANGE is set in this branch alone; with "All" dates it keeps its old values, which the
    // filter then doesn't mention.
    if (!GLO.ReportFilter.isBlank())
      GLO.ReportFilter = "Sch:Category=Glo:Category AND Sch:Date>=RANGE:Date:From AND Sch:Date<=RANGE:Date:To";
    else
      GLO.ReportFilter = "Sch:Date>=RANGE:Date:From AND Sch:Date<=RANGE:Date:To";
    RANGE.Date.From = TMP.DateFrom;
    RANGE.Date.To = TMP.DateTo;
  }
  // orderNameOf has no blank result, so after OK criteriaCancelled is false even when the filter
  // is blank, as with all dates and all categories.
  GLO.ReportOrder = orderNameOf(TMP.OrderSelect.view());
}

void cancelCriteria() {
  GLO.ReportFilter.clear();
  GLO.ReportOrder.clear();
}

bool criteriaCancelled() { return GLO.ReportOrder.isBlank() && GLO.ReportFilter.isBlank(); }

db::Key scheduleKeyOf(std::string_view orderName, bool workFile) {
  const std::string o = rt::CLIP(orderName);
  if (o == "Sch:KeyTaskType") return workFile ? files::SCW_KeyTaskType : files::SCH_KeyTaskType;
  if (o == "Sch:KeyCategoryDate") return workFile ? files::SCW_KeyCategoryDate : files::SCH_KeyCategoryDate;
  if (o == "Sch:KeyCategory") return workFile ? files::SCW_KeyCategory : files::SCH_KeyCategory;
  if (o == "Sch:KeyTaskName") return workFile ? files::SCW_KeyTaskName : files::SCH_KeyTaskName;
  if (o == "Sch:KeyAdvanced") return workFile ? files::SCW_KeyAdvanced : files::SCH_KeyAdvanced;
  return workFile ? files::SCW_KeyDate : files::SCH_KeyDate;
}

std::string workFileFilter(std::string_view filter) {
  std::string f = rt::UPPER(filter.substr(0, std::min<size_t>(filter.size(), 255)));
  // Replacing the H leaves nothing for the next search to find at that place, so the loop ends.
  // "Sch:Date>=RANGE:Date:From" becomes "SCW:DATE>=RANGE:DATE:FROM".
  for (size_t at = f.find("SCH:"); at != std::string::npos; at = f.find("SCH:")) f[at + 2] = 'W';
  return rt::CLIP(f);
}

CriteriaValues currentCriteriaValues() {
  CriteriaValues v;
  v.Category = GLO.Category.view();
  v.From = RANGE.Date.From;
  v.To = RANGE.Date.To;
  return v;
}

void bindCriteria(rt::Bindings& names, CriteriaValues& values) {
  names.bind("GLO:Category", values.Category);
  names.bind("RANGE:Date:From", values.From);
  names.bind("RANGE:Date:To", values.To);
}

void loadPreservedCriteria() {
  auto get = [](std::string_view key) { return rt::GETINI(kPreserved, key, "", kPositionIni); };
  // A text is taken only where it fits its field: one longer (a file edited by hand) would come
  // back cut, a category that names another one; its field keeps the default then.
  auto take = [&](auto& field, std::string_view key) {
    const std::string value = get(key);
    if (rt::clipView(value).size() <= field.size()) field = value;
  };
  take(TMP.CategorySelect, "TMP:CategorySelect");
  take(TMP.CategorySelected, "TMP:CategorySelected");
  // Dates are kept as plain day numbers, and applyCriteriaDefaults takes the 0 of a missing key as
  // not set.
  TMP.DateFrom = static_cast<int32_t>(rt::textToNumber(get("TMP:DateFrom")));
  take(TMP.DateSelect, "TMP:DateSelect");
  TMP.DateTo = static_cast<int32_t>(rt::textToNumber(get("TMP:DateTo")));
  take(TMP.OrderSelect, "TMP:OrderSelect");
  take(ReportTitle, "ReportTitle");
  files::REPORT.IncludeFutureOccurances = rt::textToNumber(get("REPORT:IncludeFutureOccurances")) != 0;
}

// Writes the same eight keys that loadPreservedCriteria reads; a new answer has to be added to
// both.
void savePreservedCriteria() {
  (void)rt::putIniValues(kPreserved,
                         {{"TMP:CategorySelect", TMP.CategorySelect.str()},
                          {"TMP:CategorySelected", TMP.CategorySelected.str()},
                          {"TMP:DateFrom", std::to_string(TMP.DateFrom)},
                          {"TMP:DateSelect", TMP.DateSelect.str()},
                          {"TMP:DateTo", std::to_string(TMP.DateTo)},
                          {"TMP:OrderSelect", TMP.OrderSelect.str()},
                          {"ReportTitle", ReportTitle.str()},
                          {"REPORT:IncludeFutureOccurances", files::REPORT.IncludeFutureOccurances ? "1" : "0"}},
                         kPositionIni);  // best effort: a lost preset costs the user a retyped range
}

}  // namespace ov::reports
