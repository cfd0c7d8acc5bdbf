#include "platform/ui/print_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/rt/file_replacement.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "platform/ui/user_process.h"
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

}  // namespace

QPageSize pageSizeOf(const rt::Paper& paper) {
  if (paper.name == "A4") return QPageSize(QPageSize::A4);
  if (paper.name == "Letter") return QPageSize(QPageSize::Letter);
  if (paper.name == "Legal") return QPageSize(QPageSize::Legal);
  if (paper.name == "A5") return QPageSize(QPageSize::A5);
  if (paper.name == "A3") return QPageSize(QPageSize::A3);
  return QPageSize(QSizeF(paper.width / 1000.0, paper.height / 1000.0), QPageSize::Inch);
}

namespace {

// A text file becomes a PDF at `target` (one page after another, in a fixed-pitch font). The PDF
// takes the target's place only once it is whole.
bool textToPdf(const std::string& file, const std::string& target, const rt::Paper& paper, std::string& why) {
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
      pdf.setPageSize(pageSizeOf(paper));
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
// How long the print dialog waits for the printing system to list its printers.
int g_listTimeoutMs = 5000;
}  // namespace

// The print dialog: a printer of the system or a PDF file, the paper and the copies. The printers
// come from `lpstat` while the dialog is open: the dialog (and every other window) answers
// whatever the printing system does, and a PDF file can be chosen at once.
class PrintDialog : public QDialog {
  Q_OBJECT

 public:
  PrintDialog(const PrintChoice& preset, const std::string& pdfFile, QWidget* parent)
      : QDialog(parent), m_preset(preset) {
    setWindowTitle("Print");
    auto* form = new QFormLayout;
    m_printer = new QComboBox;
    m_printer->addItem("PDF file", QString());
    m_printer->setObjectName("Printer");
    form->addRow("&Printer:", m_printer);
    m_file = new QLineEdit(QString::fromStdString(pdfFile));
    m_file->setObjectName("PdfFile");
    m_file->setMinimumWidth(m_file->fontMetrics().averageCharWidth() * 48);  // a path in the home folder shows whole
    form->addRow("&File:", m_file);
    m_paper = new QComboBox;
    m_paper->setObjectName("Paper");
    const std::vector<rt::Paper>& papers = rt::knownPapers();
    int at = -1;
    for (size_t i = 0; i < papers.size(); ++i) {
      m_paper->addItem(QString::fromStdString(papers[i].name), static_cast<int>(i));
      if (papers[i].sameSize(preset.paper)) at = static_cast<int>(i);
    }
    if (at < 0) {  // a size of its own (Print Setup's): kept as it is unless another is chosen
      m_paper->addItem(QString("%1 x %2 in").arg(preset.paper.width / 1000.0).arg(preset.paper.height / 1000.0), -1);
      at = m_paper->count() - 1;
    }
    m_paper->setCurrentIndex(at);
    form->addRow("Pape&r:", m_paper);
    m_copies = new QSpinBox;
    m_copies->setRange(1, 99);
    m_copies->setValue(std::clamp(preset.copies, 1, 99));
    m_copies->setObjectName("Copies");
    m_printerCopies = m_copies->value();
    form->addRow("&Copies:", m_copies);
    m_state = new QLabel("Looking for printers...");
    m_state->setObjectName("PrinterState");
    m_state->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("&Print");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_state);
    layout->addWidget(buttons);
    connect(m_printer, &QComboBox::currentIndexChanged, this, [this] { followPrinter(); });
    followPrinter();
    connect(m_printer, &QComboBox::activated, this, [this] { m_touched = true; });
    listPrinters();
  }

  // A listing still under way ends with the dialog, unheard.
  ~PrintDialog() override {
    if (!m_lpstat) return;
    m_lpstat->disconnect(this);
    if (m_lpstat->state() != QProcess::NotRunning) {
      m_lpstat->kill();
      m_lpstat->waitForFinished(1000);  // a killed program ends at once
    }
  }

  void chosen(PrintChoice& choice) const {
    choice.printer = m_printer->currentData().toString().toStdString();
    choice.pdfFile = choice.printer.empty() ? m_file->text().trimmed().toStdString() : std::string();
    if (choice.printer.empty() && choice.pdfFile.empty()) choice.pdfFile = "printout.pdf";
    choice.copies = choice.printer.empty() ? 1 : m_copies->value();
    const int paper = m_paper->currentData().toInt();
    choice.paper = paper >= 0 ? rt::knownPapers()[static_cast<size_t>(paper)] : m_preset.paper;
  }

 private:
  // `lpstat -d -e`: the default destination, then one destination a line. A printing system that
  // does not answer within the time-out is left behind (the program is killed).
  void listPrinters() {
    auto* lpstat = m_lpstat = new QProcess(this);
    const char* program = std::getenv("OV_LPSTAT");
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, lpstat] {
      lpstat->disconnect(this);
      lpstat->kill();
      lpstat->waitForFinished(1000);  // a killed program ends at once
      m_state->setText("The printers could not be listed: the printing system did not answer. Printing to a PDF file works.");
    });
    connect(lpstat, &QProcess::finished, this, [this, lpstat, timer](int code, QProcess::ExitStatus status) {
      timer->stop();
      const QString out = QString::fromLocal8Bit(lpstat->readAllStandardOutput());
      if (status != QProcess::NormalExit || code != 0) {
        const QString said = QString::fromLocal8Bit(lpstat->readAllStandardError()).trimmed();
        const QString stop = said.endsWith('.') ? "" : ".";
        m_state->setText("The printers could not be listed" + (said.isEmpty() ? QString(".") : ": " + said + stop) +
                         " Printing to a PDF file works.");
        return;
      }
      takePrinters(out);
    });
    connect(lpstat, &QProcess::errorOccurred, this, [this, lpstat, timer](QProcess::ProcessError e) {
      if (e != QProcess::FailedToStart) return;
      timer->stop();
      lpstat->disconnect(this);
      m_state->setText("The printers could not be listed: the command lpstat could not be started. Printing to a PDF "
                       "file works.");
    });
    timer->start(g_listTimeoutMs);
    startAsTheUser(*lpstat);
    lpstat->start(program && *program ? QString::fromLocal8Bit(program) : QString("lpstat"), {"-d", "-e"});
  }

  void takePrinters(const QString& out) {
    QString fallback;
    for (const QString& raw : out.split('\n')) {
      const QString line = raw.trimmed();
      if (line.isEmpty() || line.startsWith("no system default destination")) continue;
      if (const QString tag = "system default destination:"; line.startsWith(tag)) {
        fallback = line.mid(tag.size()).trimmed();
        continue;
      }
      if (line.contains(' ')) continue;  // not a destination's name
      m_printer->addItem(line, line);
    }
    const int printers = m_printer->count() - 1;
    m_state->setText(printers == 0 ? "No printer is set up: the printout goes to a PDF file."
                                   : QString("%1 printer(s) found.").arg(printers));
    // The printer chosen before, else the system's default; a PDF file stays chosen when the user
    // has picked it meanwhile.
    if (m_printer->currentIndex() != 0 || m_touched) return;
    const QString want = !m_preset.printer.empty() ? QString::fromStdString(m_preset.printer) : fallback;
    if (!m_preset.pdfFile.empty() && m_preset.printer.empty()) return;
    if (const int at = m_printer->findData(want); at > 0) m_printer->setCurrentIndex(at);
  }

  // A PDF file is written once: its File takes a name and Copies is greyed at 1 (the copies
  // wanted on paper are kept for a printer chosen again).
  void followPrinter() {
    const bool toFile = m_printer->currentIndex() == 0;
    m_file->setEnabled(toFile);
    if (toFile == !m_copies->isEnabled()) return;
    if (toFile) {
      m_printerCopies = m_copies->value();
      m_copies->setValue(1);
    } else {
      m_copies->setValue(m_printerCopies);
    }
    m_copies->setEnabled(!toFile);
  }

  PrintChoice m_preset;
  int m_printerCopies = 1;
  QProcess* m_lpstat = nullptr;
  QComboBox* m_printer = nullptr;
  QLineEdit* m_file = nullptr;
  QComboBox* m_paper = nullptr;
  QSpinBox* m_copies = nullptr;
  QLabel* m_state = nullptr;
  bool m_touched = false;
};

namespace {
bool askPrinter(std::string_view title, PrintChoice& choice, QWidget* over) {
  if (const char* unattended = std::getenv("OV_UNATTENDED"); unattended && *unattended) {
    std::fprintf(stderr, "OV_UNATTENDED: a print dialog would wait for an answer: \"%.*s\"\n", int(title.size()),
                 title.data());
    std::fflush(stderr);
    std::abort();
  }
  // A PDF file in the home folder, named after the printout, unless one was chosen before.
  std::string pdfFile = choice.pdfFile;
  if (pdfFile.empty()) {
    const char* home = std::getenv("HOME");
    std::string name(title.empty() ? std::string_view("printout") : title);
    for (char& c : name)
      if (c == '/' || c == '\\') c = '-';
    pdfFile = std::string(home ? home : ".") + "/" + name + ".pdf";
  }
  Window* owner = currentWindow();
  QWidget* parent = over ? over : owner ? owner->view() : nullptr;
  PrintDialog dialog(choice, pdfFile, parent);
  // It holds the window that prints; the program's other windows (a reminder that falls due) stay usable.
  if (parent) dialog.setWindowModality(Qt::WindowModal);
  int answer;
  {
    ModalScope modal;
    answer = dialog.exec();
  }
  if (answer != QDialog::Accepted) return false;
  dialog.chosen(choice);
  return true;
}
}  // namespace

void setPrinterListTimeout(int milliseconds) { g_listTimeoutMs = milliseconds; }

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
    startAsTheUser(lp);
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

bool spoolFile(const std::string& file, std::string* why, std::string_view title, const rt::Paper& laidFor,
               const Relayout& relayout) {
  if (spooler()) return spooler()(file);
  std::string reason;
  if (title.empty()) title = std::filesystem::path(file).filename().string();
  PrintChoice choice;
  choice.paper = laidFor;
  if (!choosePrinter(title, choice)) return true;  // the user chose not to print
  bool done = true;
  if (relayout && !choice.paper.sameSize(laidFor) && !relayout(choice.paper, reason)) {
    done = false;
  } else if (!choice.pdfFile.empty()) {
    if (isPdf(file)) {
      done = copyWhole(file, choice.pdfFile, reason);
    } else {
      done = textToPdf(file, choice.pdfFile, choice.paper, reason);
    }
    if (done) MESSAGE("The printout was saved as " + choice.pdfFile + ".", "Print", Icon::Information);
  } else {
    done = sendToPrinter(file, choice, title, reason);
  }
  if (!done && why) *why = reason;
  return done;
}

}  // namespace ov::ui

#include "print_job.moc"
