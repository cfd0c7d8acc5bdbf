// Printing a finished document (a PDF or a text file). The print dialog offers printing to a PDF
// file at once and lists the system's printers as `lpstat` names them (a printing system that does
// not answer within a few seconds leaves the PDF file only, with a word in the dialog); it offers
// the paper, the locale's preset. A printer gets the file through "lp -d printer -n copies", a PDF
// file is written where the user chose. Tests put a spooler of their own in the dialog's place.
//
// Threading: GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/rt/paper.h"

class QPageSize;
class QWidget;

namespace ov::ui {

// Takes the file; true when the spooler accepted the job.
using PrintSpooler = std::function<bool(const std::string& file)>;

// Replaces the spooler; an empty function restores the print dialog.
void setPrintSpooler(PrintSpooler spooler);

// Lays a printout out again on `paper` (the one chosen in the print dialog) into its file.
using Relayout = std::function<bool(const rt::Paper& paper, std::string& why)>;

// Prints `file` (titled `title` in the dialog and the printer's queue). True when it was printed or
// saved, or when the user cancelled the dialog; false when printing failed, with the reason (the
// print command's own message where it gave one) in `why`. A PDF laid out for `laidFor` is made
// again through `relayout` when another paper is chosen; a text file is set on the chosen paper.
bool spoolFile(const std::string& file, std::string* why = nullptr, std::string_view title = {},
               const rt::Paper& laidFor = rt::localePaper(), const Relayout& relayout = {});

// The choice the print dialog returns.
struct PrintChoice {
  std::string printer;  // "" with a PDF file
  std::string pdfFile;  // where to write the PDF, or ""
  int copies = 1;
  rt::Paper paper = rt::localePaper();  // the dialog's preset; the paper chosen after it
};

// Qt's page size for a paper (a named one where Qt has it, so that a PDF reader names it too).
QPageSize pageSizeOf(const rt::Paper& paper);
// How long the print dialog waits for the list of printers (tests shorten it).
void setPrinterListTimeout(int milliseconds);

// Shows the print dialog; false when it was cancelled. After choosePrinterAhead it answers that
// choice once, without a dialog.
bool choosePrinter(std::string_view title, PrintChoice& choice);
// Shows the print dialog over `over` (a preview, which stays open under it), and keeps the choice
// for the next choosePrinter; false when cancelled (nothing kept). Each call forgets a choice
// kept before.
bool choosePrinterAhead(std::string_view title, QWidget* over);

// Hands a PDF or text file to `lp` for the chosen printer; false with lp's reason in `why`.
bool sendToPrinter(const std::string& file, const PrintChoice& choice, std::string_view title, std::string& why);

}  // namespace ov::ui
