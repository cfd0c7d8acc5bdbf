// Printing a text file to a PDF file through the print dialog (the system has no printer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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
    if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
      dialog->accept();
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
  if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is set up: the dialog would print";
  const fs::path home = fs::temp_directory_path() / ("ov-print-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string unattended = std::getenv("OV_UNATTENDED") ? std::getenv("OV_UNATTENDED") : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("OV_UNATTENDED");  // the dialog is answered here
  const fs::path text = home / "codes.txt";
  {
    std::ofstream out(text);
    for (int i = 0; i < 3000; ++i) out << "Line " << i << " of the key codes, long enough to fill pages\n";
  }
  const fs::path pdf = home / "Key Codes.pdf";
  std::ofstream(pdf) << "old";

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto answerer = std::make_shared<Answerer>();
  watch(answerer);
  std::string why;
  const bool printed = spoolFile(text.string(), &why, "Key Codes");
  answerer->done = true;
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  ::setenv("HOME", savedHome.c_str(), 1);
  if (!unattended.empty()) ::setenv("OV_UNATTENDED", unattended.c_str(), 1);

  EXPECT_FALSE(printed) << answerer->messages;
  EXPECT_NE(why.find(pdf.string()), std::string::npos) << why;
  EXPECT_TRUE(readAll(pdf) == "old") << "replaced by " << readAll(pdf).size() << " bytes";
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(home)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u) << "nothing is left beside the old file";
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
    if (c.script) EXPECT_TRUE(*ticked) << "the program's timer fired while lp ran";
    if (c.printed) EXPECT_EQ(readAll(lp.string() + ".args"), "-d office -n 2 -t Tasks " + (dir / "page.pdf").string() + "\n");
  }
  if (savedLp.empty())
    ::unsetenv("OV_LP");
  else
    ::setenv("OV_LP", savedLp.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ov::ui
