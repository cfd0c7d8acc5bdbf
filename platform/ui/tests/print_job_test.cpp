// Printing a text file to a PDF file through the print dialog (the system has no printer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/rt/testing/file_size_limit.h"
#include "platform/rt/testing/own_settings.h"
#include "platform/ui/print_job.h"
#include "platform/ui/testing/driver.h"

namespace ov::ui {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool isPrintDialog(QWidget* w) { return w && std::string_view(w->metaObject()->className()) == "ov::ui::PrintDialog"; }

// Sets an environment variable for its lifetime.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : m_name(name) {
    if (const char* was = std::getenv(name)) m_was = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() { m_was ? (void)::setenv(m_name, m_was->c_str(), 1) : (void)::unsetenv(m_name); }

 private:
  const char* m_name;
  std::optional<std::string> m_was;
};

// The print dialog is answered with OK (the printout goes to the PDF file it offers in the home
// folder); a message box shown after it is noted and closed.
struct Answerer {
  bool done = false;
  std::string messages;
};

void watch(const std::shared_ptr<Answerer>& a) {
  QTimer::singleShot(20, [a] {
    if (a->done) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (isPrintDialog(modal)) {
      static_cast<QDialog*>(modal)->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      a->messages += box->text().toStdString() + "\n";
      box->accept();
    }
    watch(a);
  });
}

// A PDF that cannot be written whole (the file size limit stands in for a full disk) is no
// success: the reason names the file, and the file it would have replaced stays as it was.
TEST(PrintJob, TextSavedAsPdfThatDoesNotFitLeavesTheOldFile) {
  test::application();
  const fs::path home = fs::temp_directory_path() / ("ov-print-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("OV_UNATTENDED");  // the dialog is answered here
  const fs::path noPrinters = fs::temp_directory_path() / ("ov-print-lpstat-" + std::to_string(::getpid()));
  std::ofstream(noPrinters) << "#!/bin/sh\necho no system default destination\n";
  fs::permissions(noPrinters, fs::perms::owner_all);
  EnvVar lpstat("OV_LPSTAT", noPrinters.string());  // no printer: the PDF file is chosen
  const fs::path text = home / "codes.txt";
  {
    std::ofstream out(text);
    for (int i = 0; i < 3000; ++i) out << "Line " << i << " of the key codes, long enough to fill pages\n";
  }
  const fs::path pdf = home / "Key Codes.pdf";
  std::ofstream(pdf) << "old";

  ov::testing::FileSizeLimit limit(16 * 1024);
  ASSERT_TRUE(limit.set());
  auto answerer = std::make_shared<Answerer>();
  watch(answerer);
  std::string why;
  const bool printed = spoolFile(text.string(), &why, "Key Codes");
  answerer->done = true;
  limit.lift();
  ::setenv("HOME", savedHome.c_str(), 1);
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);

  EXPECT_FALSE(printed) << answerer->messages;
  EXPECT_NE(why.find(pdf.string()), std::string::npos) << why;
  EXPECT_TRUE(readAll(pdf) == "old") << "replaced by " << readAll(pdf).size() << " bytes";
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(home)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u) << "nothing is left beside the old file";
  fs::remove_all(home);
  fs::remove(noPrinters);
}

// Printed to a file that is a symbolic link, the PDF goes where the link leads and the link stays;
// to a named pipe, the PDF goes into the pipe, which stays a pipe.
TEST(PrintJob, TextSavedAsPdfGoesThroughALinkAndIntoAPipe) {
  test::application();
  const fs::path home = fs::temp_directory_path() / ("ov-print-link-" + std::to_string(::getpid()));
  fs::create_directories(home / "kept");
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("OV_UNATTENDED");
  const fs::path noPrinters = home / "lpstat";
  std::ofstream(noPrinters) << "#!/bin/sh\necho no system default destination\n";
  fs::permissions(noPrinters, fs::perms::owner_all);
  EnvVar lpstat("OV_LPSTAT", noPrinters.string());
  const fs::path text = home / "codes.txt";
  std::ofstream(text) << "Key codes\n";
  const fs::path pdf = home / "Key Codes.pdf", real = home / "kept" / "codes.pdf";
  fs::create_symlink(real, pdf);
  auto print = [&] {
    auto answerer = std::make_shared<Answerer>();
    watch(answerer);
    std::string why;
    const bool printed = spoolFile(text.string(), &why, "Key Codes");
    answerer->done = true;
    EXPECT_TRUE(printed) << why << answerer->messages;
  };
  print();
  EXPECT_TRUE(fs::is_symlink(pdf));
  EXPECT_EQ(readAll(real).rfind("%PDF-", 0), 0u);

  fs::remove(pdf);
  ASSERT_EQ(::mkfifo(pdf.c_str(), 0600), 0);
  const int reader = ::open(pdf.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  (void)::fcntl(reader, F_SETPIPE_SZ, 1 << 20);  // best effort: room for the whole PDF before it is read
  print();
  std::string piped;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_EQ(piped.rfind("%PDF-", 0), 0u);
  EXPECT_TRUE(fs::is_fifo(pdf));
  ::setenv("HOME", savedHome.c_str(), 1);
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
  fs::remove_all(home);
}

// The print command runs while the program goes on (a timer of the program fires while it waits
// for the print server); what it says on failure is the reason given.
TEST(PrintJob, PrintCommandRunsWhileTheProgramGoesOn) {
  test::application();
  const fs::path dir = fs::temp_directory_path() / ("ov-lp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string savedLp = std::getenv("OV_LP") ? std::getenv("OV_LP") : "";
  struct Case {
    const char* name;
    const char* script;  // nullptr: no such program
    bool printed;
    const char* why;
  };
  const Case kCases[] = {
      {"accepted", "sleep 0.4; echo \"$@\" > \"$0.args\"", true, ""},
      {"refused", "sleep 0.4; echo 'lp: The printer or class does not exist.' >&2; exit 1", false,
       "lp: The printer or class does not exist."},
      {"silent failure", "sleep 0.4; exit 3", false, "The print command lp failed with exit code 3."},
      {"no print command", nullptr, false, "The print command lp could not be started."},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path lp = dir / ("lp" + std::to_string(++n));
    if (c.script) {
      std::ofstream(lp) << "#!/bin/sh\n" << c.script << "\n";
      fs::permissions(lp, fs::perms::owner_all);
    }
    ::setenv("OV_LP", lp.c_str(), 1);
    auto ticked = std::make_shared<bool>(false);
    QTimer::singleShot(100, [ticked] { *ticked = true; });
    PrintChoice choice;
    choice.printer = "office";
    choice.copies = 2;
    std::string why;
    EXPECT_EQ(sendToPrinter((dir / "page.pdf").string(), choice, "Tasks", why), c.printed);
    EXPECT_EQ(why, c.why);
    if (c.script) { EXPECT_TRUE(*ticked) << "the program's timer fired while lp ran"; }
    if (c.printed) { EXPECT_EQ(readAll(lp.string() + ".args"), "-d office -n 2 -t Tasks " + (dir / "page.pdf").string() + "\n"); }
  }
  if (savedLp.empty())
    ::unsetenv("OV_LP");
  else
    ::setenv("OV_LP", savedLp.c_str(), 1);
  fs::remove_all(dir);
}

// The print dialog opens at once whatever the printing system does, offers a PDF file and the
// locale's paper, and lists what `lpstat` names: a printing system that does not answer (a CUPS
// server that takes the connection and says nothing) leaves the dialog with the PDF file and a
// word that the printers could not be listed.
TEST(PrintJob, DialogListsThePrintersWithoutWaitingForThem) {
  test::application();
  const fs::path dir = fs::temp_directory_path() / ("ov-lpstat-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::unsetenv("OV_UNATTENDED");
  EnvVar paper("LC_ALL", "C");  // Letter
  setPrinterListTimeout(600);
  struct Case {
    const char* name;
    const char* script;
    const char* state;        // what the dialog says once the list is there (a prefix)
    const char* printer;      // chosen when OK is pressed at once after that
  };
  const Case kCases[] = {
      {"no answer", "exec sleep 60", "The printers could not be listed: the printing system did not answer.", ""},
      {"refused", "echo 'lpstat: Bad file descriptor' >&2; exit 1", "The printers could not be listed: lpstat: Bad file descriptor", ""},
      {"two printers", "echo 'system default destination: office'; echo home; echo office", "2 printer(s) found.", "office"},
      {"none", "echo 'no system default destination'", "No printer is set up", ""},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path lpstat = dir / ("lpstat" + std::to_string(++n));
    std::ofstream(lpstat) << "#!/bin/sh\n" << c.script << "\n";
    fs::permissions(lpstat, fs::perms::owner_all);
    EnvVar program("OV_LPSTAT", lpstat.string());
    struct Seen {
      bool openAtOnce = false;
      std::string state, paper;
      int printers = 0;
    };
    auto seen = std::make_shared<Seen>();
    QElapsedTimer clock;
    clock.start();
    // The dialog is there within the first 300 ms, before any time-out; it is answered once it
    // says what it found.
    std::function<void()> look = [&, seen] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!isPrintDialog(dialog)) return QTimer::singleShot(20, look);
      if (clock.elapsed() < 300) seen->openAtOnce = true;
      const QString state = dialog->findChild<QLabel*>("PrinterState")->text();
      if (state.startsWith("Looking")) return QTimer::singleShot(20, look);
      seen->state = state.toStdString();
      seen->paper = dialog->findChild<QComboBox*>("Paper")->currentText().toStdString();
      seen->printers = dialog->findChild<QComboBox*>("Printer")->count() - 1;
      dialog->accept();
    };
    QTimer::singleShot(0, look);
    PrintChoice choice;
    ASSERT_TRUE(choosePrinter("Tasks", choice));
    EXPECT_TRUE(seen->openAtOnce) << "the dialog waited for the printing system";
    EXPECT_EQ(seen->state.rfind(c.state, 0), 0u) << seen->state;
    EXPECT_EQ(seen->paper, "Letter");
    EXPECT_EQ(choice.paper.name, "Letter");
    EXPECT_EQ(choice.printer, c.printer);
    if (std::string(c.printer).empty()) {
      EXPECT_NE(choice.pdfFile.find("Tasks.pdf"), std::string::npos) << choice.pdfFile;
    } else {
      EXPECT_EQ(seen->printers, 2);
      EXPECT_EQ(choice.pdfFile, "");
    }
  }
  setPrinterListTimeout(5000);
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
  fs::remove_all(dir);
}

// lpstat and lp get the session's environment and signals, not what the program changed for
// itself: no bus named where the session had none, SIGXFSZ and SIGPIPE at their defaults.
TEST(PrintJob, PrintCommandsGetTheSessionsEnvironmentAndSignals) {
  test::application();
  const fs::path dir = fs::temp_directory_path() / ("ov-lp-session-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::unsetenv("OV_UNATTENDED");
  ov::testing::reportScript(dir / "lpstat", dir / "lpstat.rec");
  ov::testing::reportScript(dir / "lp", dir / "lp.rec");
  EnvVar lpstat("OV_LPSTAT", (dir / "lpstat").string()), lp("OV_LP", (dir / "lp").string());
  ov::testing::OwnSettings own(dir);
  ASSERT_TRUE(own.inPlace());

  std::function<void()> look = [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!isPrintDialog(dialog) || dialog->findChild<QLabel*>("PrinterState")->text().startsWith("Looking"))
      return QTimer::singleShot(20, look);
    dialog->accept();  // lpstat has ended: the list is there
  };
  QTimer::singleShot(0, look);
  PrintChoice choice;
  const bool chosen = choosePrinter("Tasks", choice);
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
  ASSERT_TRUE(chosen);
  choice.printer = "office";
  std::string why;
  ASSERT_TRUE(sendToPrinter((dir / "page.pdf").string(), choice, "Tasks", why)) << why;

  for (const char* program : {"lpstat", "lp"}) {
    SCOPED_TRACE(program);
    const ov::testing::SessionReport got(dir / (std::string(program) + ".rec"));
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.bus, "(unset)");
    EXPECT_FALSE(got.ignores(SIGXFSZ));
    EXPECT_FALSE(got.ignores(SIGPIPE));
  }
}

// A PDF file is written once: Copies is greyed at 1 while the PDF file is chosen, and the copies
// asked for come back when a printer is chosen again; the choice carries 1 copy for a file.
TEST(PrintJob, CopiesAreGreyedForAPdfFile) {
  test::application();
  const fs::path dir = fs::temp_directory_path() / ("ov-copies-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::unsetenv("OV_UNATTENDED");
  const fs::path lpstat = dir / "lpstat";
  std::ofstream(lpstat) << "#!/bin/sh\necho 'system default destination: office'; echo office\n";
  fs::permissions(lpstat, fs::perms::owner_all);
  EnvVar program("OV_LPSTAT", lpstat.string());
  for (const bool toFile : {true, false}) {
    SCOPED_TRACE(toFile ? "PDF file" : "printer");
    struct Seen {
      bool atOpenEnabled = true, onPrinterEnabled = false, onFileEnabled = true;
      int atOpen = 0, onPrinter = 0, onFile = 0;
    };
    auto seen = std::make_shared<Seen>();
    bool opened = false;
    std::function<void()> look = [&, seen] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!isPrintDialog(dialog)) return QTimer::singleShot(20, look);
      auto* copies = dialog->findChild<QSpinBox*>("Copies");
      auto* printer = dialog->findChild<QComboBox*>("Printer");
      if (!opened) {  // the PDF file is chosen until the printers are listed
        opened = true;
        seen->atOpenEnabled = copies->isEnabled();
        seen->atOpen = copies->value();
      }
      if (dialog->findChild<QLabel*>("PrinterState")->text().startsWith("Looking")) return QTimer::singleShot(20, look);
      seen->onPrinterEnabled = copies->isEnabled();
      seen->onPrinter = copies->value();
      if (toFile) {
        printer->setCurrentIndex(0);
        seen->onFileEnabled = copies->isEnabled();
        seen->onFile = copies->value();
      }
      dialog->accept();
    };
    QTimer::singleShot(0, look);
    PrintChoice choice;
    choice.copies = 3;
    ASSERT_TRUE(choosePrinter("Report", choice));
    EXPECT_FALSE(seen->atOpenEnabled);
    EXPECT_EQ(seen->atOpen, 1);
    EXPECT_TRUE(seen->onPrinterEnabled) << "the default printer is chosen once listed";
    EXPECT_EQ(seen->onPrinter, 3);
    if (toFile) {
      EXPECT_FALSE(seen->onFileEnabled);
      EXPECT_EQ(seen->onFile, 1);
      EXPECT_EQ(choice.printer, "");
      EXPECT_EQ(choice.copies, 1);
    } else {
      EXPECT_EQ(choice.printer, "office");
      EXPECT_EQ(choice.copies, 3);
    }
  }
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
  fs::remove_all(dir);
}

// A text printed to a PDF file takes the paper chosen in the dialog; the locale's is the preset.
TEST(PrintJob, TextPrintoutTakesTheLocalesPaper) {
  test::application();
  locale_t de = ::newlocale(LC_PAPER_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (!de) GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated";
  ::freelocale(de);
  const fs::path home = fs::temp_directory_path() / ("ov-paper-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::unsetenv("OV_UNATTENDED");
  EnvVar homeVar("HOME", home.string());
  std::ofstream(home / "lpstat") << "#!/bin/sh\n";
  fs::permissions(home / "lpstat", fs::perms::owner_all);
  EnvVar lpstat("OV_LPSTAT", (home / "lpstat").string());
  std::ofstream(home / "codes.txt") << "A line of text\n";
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    EnvVar all("LC_ALL", locale);
    auto answerer = std::make_shared<Answerer>();
    watch(answerer);
    std::string why;
    EXPECT_TRUE(spoolFile((home / "codes.txt").string(), &why, "Key Codes")) << why;
    answerer->done = true;
    // pdfinfo (poppler) names the page size.
    const std::string info = "pdfinfo '" + (home / "Key Codes.pdf").string() + "' > '" + (home / "info").string() + "'";
    ASSERT_EQ(std::system(info.c_str()), 0);
    const std::string want = std::string(locale) == "C" ? "612 x 792 pts (letter)" : "595 x 842 pts (A4)";
    EXPECT_NE(readAll(home / "info").find(want), std::string::npos) << readAll(home / "info");
  }
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);
  fs::remove_all(home);
}

}  // namespace
}  // namespace ov::ui
