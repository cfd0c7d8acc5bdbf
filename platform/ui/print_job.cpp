#include "platform/ui/print_job.h"

#include <QCoreApplication>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/rt/file_replacement.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace ov::ui {

namespace {

PrintSpooler& spooler() {
  static PrintSpooler s;
  return s;
}

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool isPdf(const std::string& file) {
  QFile f(QString::fromStdString(file));
  return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
}

// A text file becomes a PDF at `target` (one page after another, in a fixed-pitch font). The PDF
// takes the target's place only once it is whole.
bool textToPdf(const std::string& file, const std::string& target, std::string& why) {
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) {
    why = "The file " + file + " could not be read.";
    return false;
  }
  QTextDocument doc;
  doc.setDefaultFont(QFont("Liberation Mono", 9));
  doc.setPlainText(QString::fromUtf8(in.readAll()));
  rt::FileReplacement out(target);
  QFile pdfFile;
  if (out.open() && pdfFile.open(out.fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
    {
      QPdfWriter pdf(&pdfFile);
      pdf.setResolution(1200);
      pdf.setPageSize(QPageSize(QPageSize::Letter));
      doc.print(&pdf);
    }
    if (!pdfFile.flush() || pdfFile.error() != QFileDevice::NoError) out.fail(pdfFile.errorString().toStdString());
    pdfFile.close();
    if (out.commit()) return true;
  } else {
    out.fail(pdfFile.errorString().toStdString());
  }
  why = out.error() + ".";
  return false;
}

// A copy of `file` at `target`, in its place only once whole.
bool copyWhole(const std::string& file, const std::string& target, std::string& why) {
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) {
    why = "The file " + file + " could not be read.";
    return false;
  }
  rt::FileReplacement out(target);
  bool ok = out.open();
  while (ok && !in.atEnd()) {
    const QByteArray chunk = in.read(1 << 16);
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
      why = "The file " + file + " could not be read.";
      return false;
    }
    ok = out.write(chunk.constData(), static_cast<size_t>(chunk.size()));
  }
  if (ok && out.commit()) return true;
  why = out.error() + ".";
  return false;
}

}  // namespace

void setPrintSpooler(PrintSpooler s) { spooler() = std::move(s); }

namespace {
std::optional<PrintChoice>& choiceAhead() {
  static std::optional<PrintChoice> choice;
  return choice;
}

bool askPrinter(std::string_view title, PrintChoice& choice, QWidget* over);
}  // namespace

bool choosePrinter(std::string_view title, PrintChoice& choice) {
  if (choiceAhead()) {
    choice = *choiceAhead();
    choiceAhead().reset();
    return true;
  }
  return askPrinter(title, choice, nullptr);
}

bool choosePrinterAhead(std::string_view title, QWidget* over) {
  choiceAhead().reset();
  PrintChoice choice;
  if (!askPrinter(title, choice, over)) return false;
  choiceAhead() = choice;
  return true;
}

namespace {
bool askPrinter(std::string_view title, PrintChoice& choice, QWidget* over) {
  if (const char* unattended = std::getenv("OV_UNATTENDED"); unattended && *unattended) {
    std::fprintf(stderr, "OV_UNATTENDED: a print dialog would wait for an answer: \"%.*s\"\n", int(title.size()),
                 title.data());
    std::fflush(stderr);
    std::abort();
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(q(title));
  // Without a printer on the system, printing goes to a PDF file in the home folder.
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    const char* home = std::getenv("HOME");
    std::string name(title.empty() ? std::string_view("printout") : title);
    for (char& c : name)
      if (c == '/' || c == '\\') c = '-';
    printer.setOutputFileName(QString::fromStdString(std::string(home ? home : ".") + "/" + name + ".pdf"));
  }
  Window* owner = currentWindow();
  QWidget* parent = over ? over : owner ? owner->view() : nullptr;
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle("Print");
  // It holds the window that prints; the program's other windows (a reminder that falls due) stay usable.
  if (parent) dialog.setWindowModality(Qt::WindowModal);
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
  int answer;
  {
    ModalScope modal;
    answer = dialog.exec();
  }
  if (answer != QDialog::Accepted) return false;
  choice.copies = std::max(1, printer.copyCount());
  if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
    choice.printer.clear();
    choice.pdfFile = printer.outputFileName().toStdString();
    if (choice.pdfFile.empty()) choice.pdfFile = "printout.pdf";
  } else {
    choice.printer = printer.printerName().toStdString();
    choice.pdfFile.clear();
  }
  return true;
}
}  // namespace

bool sendToPrinter(const std::string& file, const PrintChoice& choice, std::string_view title, std::string& why) {
  const char* program = std::getenv("OV_LP");
  QStringList args;
  if (!choice.printer.empty()) args << "-d" << QString::fromStdString(choice.printer);
  args << "-n" << QString::number(std::max(1, choice.copies));
  if (!title.empty()) args << "-t" << q(title);
  args << QString::fromStdString(file);
  const QString command = program && *program ? QString::fromLocal8Bit(program) : QString("lp");
  bool started = false, ok = false;
  int code = 0;
  std::string said;
  // lp may wait a long time for the print server: it runs on a worker, and the program's windows
  // (and its scheduler) go on meanwhile.
  auto run = [&] {
    QProcess lp;
    lp.start(command, args);
    if (!lp.waitForStarted(10000)) return;
    started = true;
    lp.closeWriteChannel();
    lp.waitForFinished(60000);
    code = lp.exitCode();
    ok = lp.exitStatus() == QProcess::NormalExit && code == 0;
    if (!ok) said = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed().toStdString();
  };
  if (QCoreApplication::instance())
    waitForWorker(run);
  else
    run();
  if (!started) {
    why = "The print command lp could not be started.";
    return false;
  }
  if (!ok) {
    why = said.empty() ? "The print command lp failed with exit code " + std::to_string(code) + "." : said;
    return false;
  }
  return true;
}

bool spoolFile(const std::string& file, std::string* why, std::string_view title) {
  if (spooler()) return spooler()(file);
  std::string reason;
  if (title.empty()) title = std::filesystem::path(file).filename().string();
  PrintChoice choice;
  if (!choosePrinter(title, choice)) return true;  // the user chose not to print
  bool done;
  if (!choice.pdfFile.empty()) {
    if (isPdf(file)) {
      done = copyWhole(file, choice.pdfFile, reason);
    } else {
      done = textToPdf(file, choice.pdfFile, reason);
    }
    if (done) MESSAGE("The printout was saved as " + choice.pdfFile + ".", "Print", Icon::Information);
  } else {
    done = sendToPrinter(file, choice, title, reason);
  }
  if (!done && why) *why = reason;
  return done;
}

}  // namespace ov::ui
