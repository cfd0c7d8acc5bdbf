#include "platform/report/output.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <tuple>
#include <utility>

#include "platform/report/render.h"
#include "platform/rt/process.h"
#include "platform/ui/host.h"
#include "platform/ui/print_job.h"
#include "platform/ui/runtime.h"

namespace ov::report {

namespace {

PrintSink* g_sink = nullptr;
PreviewHost* g_preview = nullptr;

// The pages of the preview, one under the other. Only the pages in view are drawn, when they come
// into view; a few drawn pages are kept for scrolling back and forth.
class PageColumn : public QWidget {
 public:
  static constexpr int kGap = 10;
  static constexpr size_t kKept = 6;

  explicit PageColumn(const PageSource& pages) : m_pages(pages) {
    for (size_t i = 0; i < pages.size(); ++i) m_sizes.push_back(pages.pageSize(i));
    setZoom(75);
  }

  void setZoom(int percent) {
    m_dpi = 96.0 * percent / 100.0;
    m_drawn.clear();
    m_tops.clear();
    int y = kGap, width = 0;
    for (const auto& [w, h] : m_sizes) {
      m_tops.push_back(y);
      y += pixels(h) + kGap;
      width = std::max(width, pixels(w));
    }
    setFixedSize(width + 2 * kGap, y);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    const QRect area = event->rect();
    // The first page whose bottom lies below the area's top.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), area.top(),
                                  [&](int top, int pageTop) { return top < pageTop; });
    size_t i = first == m_tops.begin() ? 0 : static_cast<size_t>(first - m_tops.begin()) - 1;
    for (; i < m_sizes.size() && m_tops[i] <= area.bottom(); ++i) {
      const QRect place(kGap, m_tops[i], pixels(m_sizes[i].first), pixels(m_sizes[i].second));
      if (place.intersects(area)) p.drawImage(place.topLeft(), drawn(i));
    }
  }

 private:
  int pixels(int units) const { return static_cast<int>(units * m_dpi / kUnitsPerInch); }

  const QImage& drawn(size_t i) {
    for (auto it = m_drawn.begin(); it != m_drawn.end(); ++it) {
      if (it->first != i) continue;
      m_drawn.splice(m_drawn.begin(), m_drawn, it);  // most recently shown first
      return m_drawn.front().second;
    }
    m_drawn.emplace_front(i, renderImage(m_pages.at(i), m_dpi));
    if (m_drawn.size() > kKept) m_drawn.pop_back();
    return m_drawn.front().second;
  }

  const PageSource& m_pages;
  std::vector<std::pair<int, int>> m_sizes;  // in report units
  std::vector<int> m_tops;                   // in pixels
  double m_dpi = 72;
  std::list<std::pair<size_t, QImage>> m_drawn;
};

// The window role that marks a preview on the screen, for the previews of other report programs
// to see it.
constexpr const char* kPreviewRole = "ReportPreview";

// The previews the screen shows, of every report program (the main program starts one for each
// report): the windows of the window manager's list that have the previews' role.
int previewsOnScreen() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return 0;
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  const xcb_atom_t list = atom("_NET_CLIENT_LIST"), role = atom("WM_WINDOW_ROLE");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_property_reply_t* clients =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  if (!clients) return 0;
  const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(clients));
  const int n = xcb_get_property_value_length(clients) / 4;
  std::vector<xcb_get_property_cookie_t> asked;
  for (int i = 0; i < n; ++i) asked.push_back(xcb_get_property(c, 0, windows[i], role, XCB_ATOM_STRING, 0, 64));
  std::free(clients);
  int found = 0;
  for (xcb_get_property_cookie_t cookie : asked) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    if (r && std::string_view(static_cast<const char*>(xcb_get_property_value(r)),
                              static_cast<size_t>(xcb_get_property_value_length(r))) == kPreviewRole)
      ++found;
    std::free(r);
  }
  return found;
}

// What a window manager's frame (borders and title bar) adds to a window, at most.
const QSize kFrameAllowance(16, 48);

// The preview window: the pages one under the other, a zoom choice, Print and Close. A waiting
// preview() holds the program's other windows until it is closed; a shown one lives on its own
// beside them.
class PreviewDialog : public PreviewHost {
 public:
  int preview(const PageSource& pages, std::string_view title, int /*option*/) override {
    QDialog dlg;
    build(dlg, pages, title);
    return dlg.exec() == QDialog::Accepted ? 1 : 2;
  }

  void show(std::shared_ptr<const PageSource> pages, std::string title, int /*option*/,
            std::function<void(int)> done) override {
    auto* dlg = new QDialog;
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    build(*dlg, *pages, title);
    // The pages live as long as the window that draws them.
    QObject::connect(dlg, &QDialog::finished, dlg, [pages, done = std::move(done)](int r) {
      done(r == QDialog::Accepted ? 1 : 2);
    });
    dlg->show();
  }

 private:
  static void build(QDialog& dlg, const PageSource& pages, std::string_view title) {
    dlg.setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    dlg.setModal(false);
    auto* layout = new QVBoxLayout(&dlg);
    auto* bar = new QHBoxLayout;
    auto* zoom = new QComboBox;
    for (int z : {50, 75, 100, 150}) zoom->addItem(QString("%1%").arg(z), z);
    zoom->setCurrentIndex(1);
    auto* print = new QPushButton("&Print");
    auto* close = new QPushButton("Cl&ose");
    bar->addWidget(new QLabel(QString("%1 page(s)").arg(pages.size())));
    bar->addWidget(zoom);
    bar->addStretch();
    bar->addWidget(print);
    bar->addWidget(close);
    layout->addLayout(bar);
    auto* scroll = new QScrollArea;
    auto* column = new PageColumn(pages);
    scroll->setWidget(column);
    layout->addWidget(scroll);
    QObject::connect(zoom, &QComboBox::currentIndexChanged, &dlg,
                     [zoom, column] { column->setZoom(zoom->currentData().toInt()); });
    // The printer is asked for over the preview, which stays until the dialog is answered:
    // cancelled, the pages are still there to look at.
    QObject::connect(print, &QPushButton::clicked, &dlg, [&dlg, name = std::string(title)] {
      if (PRINTER().chosen || ui::choosePrinterAhead(name, &dlg)) dlg.accept();
    });
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
    // 900 x 800 where the screen has room for it; on a smaller screen
    // the window takes what the panels leave free, its frame included, so that Print and Close
    // are on the screen (the pages scroll). A second preview opens a little lower and to the
    // right, so that both are seen, whichever report program shows it.
    QSize size(900, 800);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const int shift = 24 * (std::max(openPreviews(), previewsOnScreen()) % 4);
    if (screen) {
      const QRect area = screen->availableGeometry();
      size = size.boundedTo(area.size() - kFrameAllowance - QSize(shift, shift));
      dlg.resize(size);
      const QSize room = area.size() - size - kFrameAllowance;
      dlg.move(area.left() + std::max(0, std::min(room.width(), room.width() / 2 + shift)),
               area.top() + std::max(0, std::min(room.height(), room.height() / 2 + shift)));
    } else {
      dlg.resize(size);
    }
    dlg.setObjectName("ReportPreview");
    dlg.setWindowRole(kPreviewRole);
    static int opened = 0;
    dlg.setProperty("ovPreviewOrder", ++opened);
  }

  static int openPreviews() { return static_cast<int>(previewWindows().size()); }
};

// What the window manager's frame adds to a window, as it is known once the window is shown.
QSize frameExtra(const QWidget* w) {
  const QSize extra = w->frameGeometry().size() - w->size();
  return extra.width() > 0 || extra.height() > 0 ? extra : kFrameAllowance;
}

// The screen area the previews are laid out over: where the first of them is.
QRect previewArea(const std::vector<QWidget*>& previews) {
  QScreen* screen = previews.empty() ? nullptr : previews.front()->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The previews to lay out: those not minimised, shown as normal windows.
std::vector<QWidget*> previewsToPlace() {
  std::vector<QWidget*> out;
  for (QWidget* w : previewWindows()) {
    if (w->isMinimized()) continue;
    if (w->isMaximized() || w->isFullScreen()) w->showNormal();
    out.push_back(w);
  }
  return out;
}

}  // namespace

std::vector<QWidget*> previewWindows(bool minimisedOnly) {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ReportPreview" && (w->isVisible() || w->isMinimized()) && (!minimisedOnly || w->isMinimized()))
      out.push_back(w);
  std::sort(out.begin(), out.end(), [](const QWidget* a, const QWidget* b) {
    return a->property("ovPreviewOrder").toInt() < b->property("ovPreviewOrder").toInt();
  });
  return out;
}

void tilePreviews() {
  const std::vector<QWidget*> previews = previewsToPlace();
  if (previews.empty()) return;
  const QRect area = previewArea(previews);
  const int n = static_cast<int>(previews.size());
  int columns = 1;
  while (columns * columns < n) ++columns;
  const int rows = (n + columns - 1) / columns;
  const int cellW = area.width() / columns, cellH = area.height() / rows;
  for (int i = 0; i < n; ++i) {
    QWidget* w = previews[static_cast<size_t>(i)];
    const QSize extra = frameExtra(w);
    w->resize(std::max(1, cellW - extra.width()), std::max(1, cellH - extra.height()));
    w->move(area.left() + (i % columns) * cellW, area.top() + (i / columns) * cellH);
  }
}

void cascadePreviews() {
  const std::vector<QWidget*> previews = previewsToPlace();
  if (previews.empty()) return;
  const QRect area = previewArea(previews);
  const int step = 28;
  const int n = static_cast<int>(previews.size());
  // Each as large as leaves room for the steps of the others, within two thirds of the area at
  // least, so that every title bar shows.
  const QSize largest(std::max(area.width() * 2 / 3, area.width() - step * (n - 1)),
                      std::max(area.height() * 2 / 3, area.height() - step * (n - 1)));
  for (int i = 0; i < n; ++i) {
    QWidget* w = previews[static_cast<size_t>(i)];
    const QSize extra = frameExtra(w);
    const int offset = (step * i) % std::max(step, area.height() / 3);
    const QSize room = largest.boundedTo(area.size() - QSize(offset, offset)) - extra;
    w->resize(std::max(1, room.width()), std::max(1, room.height()));
    w->move(area.left() + offset, area.top() + offset);
    w->raise();
  }
  previews.back()->activateWindow();
}

PrinterSettings& PRINTER() {
  static PrinterSettings settings;
  return settings;
}

PrintSink& printSink() {
  static LpPrintSink lp;
  return g_sink ? *g_sink : lp;
}
void setPrintSink(PrintSink* sink) { g_sink = sink; }

PreviewHost& previewHost() {
  static PreviewDialog dialog;
  return g_preview ? *g_preview : dialog;
}
void setPreviewHost(PreviewHost* host) { g_preview = host; }

bool PrintSetup() {
  PrinterSettings& printer = PRINTER();
  ui::PrintChoice choice;
  choice.printer = printer.name;
  choice.copies = printer.copies;
  if (printer.paper) choice.paper = *printer.paper;
  if (!ui::choosePrinter("Print Setup", choice)) return false;
  printer.name = choice.printer;
  printer.paper = choice.paper;
  printer.pdfFile = choice.pdfFile;
  printer.copies = std::clamp(choice.copies, 1, 99);
  printer.chosen = true;
  return true;
}

namespace {
// Writes the PDF on a worker while this thread's event loop goes on, so that the program's windows
// answer however many pages there are (nothing else reads the pages meanwhile).
bool writePdfAnswering(const PageSource& pages, const std::string& path, std::string_view title, std::string& error,
                       const rt::Paper* onto) {
  bool ok = false;
  auto write = [&] { ok = writePdf(pages, path, std::string(title), &error, {}, onto); };
  if (QCoreApplication::instance())
    ui::waitForWorker(write);
  else
    write();
  return ok;
}
}  // namespace

bool LpPrintSink::print(const PageSource& pages, int copies, std::string_view title, std::string& error) {
  ui::PrintChoice choice;
  choice.printer = PRINTER().name;
  choice.pdfFile = PRINTER().pdfFile;
  choice.copies = std::max(1, copies);
  Page first;
  if (!pages.empty()) std::tie(first.width, first.height) = pages.pageSize(0);
  const rt::Paper laidFor = pages.empty() ? rt::localePaper() : paperOf(first);
  choice.paper = PRINTER().paper.value_or(laidFor);
  if (!PRINTER().chosen) {
    if (!ui::choosePrinter(title, choice)) {
      error.clear();  // cancelled by the user: nothing to report
      return false;
    }
  }
  const rt::Paper* onto = choice.paper.sameSize(laidFor) ? nullptr : &choice.paper;
  if (!choice.pdfFile.empty()) {
    if (!writePdfAnswering(pages, choice.pdfFile, title, error, onto)) return false;
    ui::MESSAGE("The report was saved as " + choice.pdfFile + ".", "Print", ui::Icon::Information);
    return true;
  }
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "ov-print-XXXXXX.pdf").string();
  int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) {
    error = "Cannot make a temporary file for printing";
    return false;
  }
  ::close(fd);
  struct Remove {
    std::string path;
    ~Remove() { std::error_code e; std::filesystem::remove(path, e); }
  } remove{tmpl};
  if (!writePdfAnswering(pages, tmpl, title, error, onto)) return false;
  return ui::sendToPrinter(tmpl, choice, title, error);
}

bool SUPPORTED() { return printSink().supportsCopies(); }

int PRINTPREVIEW(const PageSource& pages, std::string_view title, int option) {
  return previewHost().preview(pages, title, option);
}

int PRINTPREVIEW(const std::vector<Page>& pages, std::string_view title, int option) {
  return PRINTPREVIEW(PageList(pages), title, option);
}

void showPreview(std::shared_ptr<const PageSource> pages, std::string title, int option,
                 std::function<void(int)> done) {
  previewHost().show(std::move(pages), std::move(title), option, std::move(done));
}

std::vector<Page> HANDLECOPIES(const std::vector<Page>& pages, int copies, bool collate) {
  return allPages(CopiedPages(PageList(pages), copies, collate));
}

}  // namespace ov::report
