/*
 * Fills one DisplayStrings from an INI file, entry by entry. The file name is settled first; then
 * a small local reader asks for each key, named like its member, with a default, and the filled
 * struct goes back by value. Nothing is kept here between calls.
 */
#include "reports/display_strings.h"

#include "platform/rt/ini.h"
#include "platform/rt/text.h"

namespace ov::reports {

DisplayStrings LoadReportDisplayStrings(std::string_view askText, std::string_view askTitle,
                                        std::string_view userText, std::string_view iniFile) {
  std::string file = rt::CLIP(iniFile);
  // A name made only of spaces is empty once clipped, so it falls back as well; the test has to
  // follow the clipping.
  if (file.empty()) file = "WIN.INI";
  // Each text is taken whole: a window's title and a question have no room to keep to here (cut
  // to a fixed width, the last letter could be split and a question lose its end).
  auto get = [&](std::string_view key, std::string_view deflt) {
    return rt::GETINI("DISPLAY STRINGS 2.0", key, deflt, file);
  };
  DisplayStrings s;
  s.ProgWinTitlePrvw = get("ProgWinTitlePrvw", "Generating Report");
  s.ProgWinTitlePrnt = get("ProgWinTitlePrnt", "Printing Report");
  s.ProgWinPctText = get("ProgWinPctText", "% Completed");
  s.ProgWinRecText = get("ProgWinRecText", "Records Read");
  // The default here is the caller's, so each report can word this text for itself while an INI
  // entry still wins.
  s.ProgWinUsrText = get("ProgWinUsrText", userText);
  s.PrinterDlgTitle = get("PrinterDlgTitle", "Report Destination");
  s.AskPrvwDialogTitle = get("AskPrvwDialogTitle", askTitle);
  s.AskPrvwDialogText = get("AskPrvwDialogText", askText);
  s.CancelAreYouSureTitle = get("CancelAreYouSureTitle", "Question");
  s.CancelAreYouSureText = get("CancelAreYouSureText", "Are you sure you want to CANCEL this Report?");
  s.CancelPrvwPartialTitle = get("CancelPrvwPartialTitle", "Question");
  // The vertical bars belong to the text and are handed on as they are; nothing here interprets
  // them.
  s.CancelPrvwPartialText =
      get("CancelPrvwPartialText", "Report Cancellation Requested!||Preview Report generated so far?");
  s.NoDfltPrtrTitle = get("NoDfltPrtrTitle", "WARNING!");
  s.NoDfltPrtrText = get("NoDfltPrtrText",
                         "Warning:  No DEFAULT Printer Driver Found!||Printing may not occur correctly (or at "
                         "all)|without a Default printer assigned.||Use CONTROL PANEL (PRINTERS) to set a|printer "
                         "as your Default.||Continue with report anyway?");
  s.NothingToPrvwTitle = get("NothingToPrvwTitle", "NOTE...");
  s.NothingToPrvwText = get("NothingToPrvwText", "Nothing to Preview.");
  s.NothingToPrntTitle = get("NothingToPrntTitle", "NOTE...");
  s.NothingToPrntText = get("NothingToPrntText", "Nothing to Print.");
  s.AsciiOutTitle = get("AsciiOutTitle", "Save to what Filename?");
  // Descriptions and patterns alternate between the bars, "Text" with *.TXT and "All Files" with
  // *.*, so a replacement has to keep the pairs.
  s.AsciiOutMasks = get("AsciiOutMasks", "Text|*.TXT|All Files|*.*");
  s.DynLblErrTitle = get("DynLblErrTitle", "Problem!");
  s.DynLblErrText1 = get("DynLblErrText1", "Sorry!");
  s.DynLblErrText2 = get("DynLblErrText2", "||Does not support paper type:");
  return s;
}

}  // namespace ov::reports
