/*
 * Draws pages item by item, and builds PDF files and images on top of that. Both writers set up
 * the painter so that its units are report units, then leave the drawing to render(). The PDF path
 * reads one page at a time and replaces the target last, once the painter, the page source and the
 * file have been asked for errors. Two more functions draw nothing: they list a page's texts in
 * reading order and report those that overlap.
 */
#include "platform/report/render.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <algorithm>
#include <tuple>

#include "platform/rt/file_replacement.h"
#include "platform/ui/print_job.h"

namespace ov::report {

// measureText() in report.cpp uses this font too, so a change here moves line breaks and band
// heights as well as the drawing. With 1000 units to the inch, 9 points gives 125.5, cut to 125
// pixels. Qt refuses a pixel size of zero, hence the floor of 1.
QFont toQFont(const Font& f) {
  QFont q(QString::fromStdString(f.face));
  // Sizes in report units, so text measures the same on every device.
  q.setPixelSize(std::max(1, static_cast<int>(f.points * kUnitsPerInch / 72.0 + 0.5)));
  q.setBold(f.bold);
  q.setItalic(f.italic);
  q.setHintingPreference(QFont::PreferNoHinting);
  return q;
}

namespace {

QColor color(Rgb rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

struct FontSubstitutes {
  FontSubstitutes() {
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Times New Roman", "Liberation Serif");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
  }
};

// The static fills Qt's process-wide table once, even when two threads write their first PDF
// together.
void ensureSubstitutes() { static FontSubstitutes once; }

}  // namespace

// Items are painted in list order, so a later one covers an earlier one.
void render(QPainter& p, const Page& page) {
  ensureSubstitutes();
  for (const Item& it : page.items) {
    QRectF r(it.x, it.y, it.width, it.height);
    switch (it.kind) {
      case Item::Kind::Text: {
        p.setFont(toQFont(it.font));
        p.setPen(color(it.font.color));
        int flags = it.align == Align::Center ? Qt::AlignHCenter
                    : it.align == Align::Right ? Qt::AlignRight : Qt::AlignLeft;
        flags |= Qt::AlignTop;
        if (it.wrap) flags |= Qt::TextWordWrap;
        QString s = QString::fromUtf8(it.text.data(), static_cast<qsizetype>(it.text.size()));
        s.replace("\r\n", "\n");
        s.replace('\r', '\n');
        // Save and restore keep the clip from reaching later items. A wrapped text is cut at its
        // rectangle, while an unwrapped one gets its height again below: 200 high at y 1000 is
        // clipped at 1400, not 1200.
        p.save();
        p.setClipRect(r.adjusted(0, 0, 0, it.wrap ? 0 : r.height()));
        p.drawText(r, flags, s);
        p.restore();
        break;
      }
      case Item::Kind::Box:
        p.setPen(it.border ? QPen(color(it.borderColor), 10) : QPen(Qt::NoPen));
        p.setBrush(it.filled ? QBrush(color(it.fill)) : QBrush(Qt::NoBrush));
        p.drawRect(r);
        break;
      case Item::Kind::Line:
        p.setPen(QPen(color(it.borderColor), 10));
        p.drawLine(QPointF(it.x, it.y), QPointF(it.x + it.width, it.y + it.height));
        break;
      case Item::Kind::Check: {
        // In an item 200 high the box is 120 units and starts 40 down; the caption begins 160 from
        // the left.
        const int side = std::min(it.height, 120);
        p.setPen(QPen(Qt::black, 8));
        p.setBrush(Qt::NoBrush);
        QRectF box(it.x, it.y + (it.height - side) / 2.0, side, side);
        p.drawRect(box);
        if (it.checked) {
          p.drawLine(box.topLeft(), box.bottomRight());
          p.drawLine(box.topRight(), box.bottomLeft());
        }
        p.setFont(toQFont(it.font));
        QString s = QString::fromUtf8(it.text.data(), static_cast<qsizetype>(it.text.size()));
        p.drawText(QRectF(it.x + side + 40, it.y, std::max(0, it.width - side - 40), it.height),
                   Qt::AlignLeft | Qt::AlignVCenter, s);
        break;
      }
    }
  }
}

// Orientation is dropped first, so 11000 by 8500 is looked up as 8500 by 11000. The first paper
// within 40 units on both sides wins.
rt::Paper paperOf(const Page& page) {
  const int shorter = std::min(page.width, page.height), longer = std::max(page.width, page.height);
  for (const rt::Paper& p : rt::knownPapers())
    if (std::abs(p.width - shorter) <= 40 && std::abs(p.height - longer) <= 40) return p;
  return rt::Paper{"", shorter, longer};
}

bool writePdf(const std::vector<Page>& pages, const std::string& path, const std::string& title,
              std::string* error) {
  return writePdf(PageList(pages), path, title, error);
}

bool writePdf(const PageSource& pages, const std::string& path, const std::string& title,
              std::string* error, const std::function<bool(size_t drawn)>& drawn, const rt::Paper* onto) {
  ensureSubstitutes();
  // Written beside the target and put in its place once whole: a full disk or a failed page
  // leaves the old file as it was.
  rt::FileReplacement out(path);
  auto failed = [&](const std::string& why) {
    out.fail(why);
    if (error) *error = out.error();
    return false;
  };
  if (!out.open()) return failed({});
  QFile file;
  // Closing the QFile must leave the descriptor open: it came from `out`, which commits after the
  // close.
  if (!file.open(out.fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
    return failed(file.errorString().toStdString());
  QPdfWriter pdf(&file);
  pdf.setResolution(kUnitsPerInch);
  pdf.setTitle(QString::fromStdString(title));
  pdf.setCreator("Orvane");
  QPainter painter;
  // Without margins the painter's origin is the corner of the paper, where item coordinates start.
  // A square page counts as portrait.
  auto layoutOf = [&](const Page& page) {
    bool landscape = page.width > page.height;
    return QPageLayout(ui::pageSizeOf(onto ? *onto : paperOf(page)),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
  };
  // On other paper than the page's, the page keeps its size where it fits and shrinks where not.
  auto draw = [&](const Page& page) {
    if (!onto) return render(painter, page);
    const bool landscape = page.width > page.height;
    const double width = landscape ? onto->height : onto->width, height = landscape ? onto->width : onto->height;
    // An 11000 by 8500 page on paper 8270 by 11690 is landscape, so it is held against 11690 by
    // 8270 and gets min(1, 1.06, 0.97) = 0.97, scaled from the top left corner.
    const double scale = std::min({1.0, width / std::max(1, page.width), height / std::max(1, page.height)});
    painter.save();
    painter.scale(scale, scale);
    render(painter, page);
    painter.restore();
  };
  Page page;
  if (!pages.empty()) {
    // begin() starts the first page, so its layout has to be set before; later layouts are set
    // before newPage() for the same reason.
    page = pages.at(0);
    pdf.setPageLayout(layoutOf(page));
  }
  if (!painter.begin(&pdf)) return failed("the page cannot be drawn");
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      page = pages.at(i);
      pdf.setPageLayout(layoutOf(page));
      pdf.newPage();
    }
    draw(page);
    // Asked after the last page too, so a false answer there still cancels the whole PDF.
    if (drawn && !drawn(i + 1)) {
      painter.end();
      out.fail(std::string("cancelled"));
      if (error) *error = "cancelled";
      return false;
    }
  }
  if (!painter.end()) return failed("the pages cannot be drawn");
  // A page that could not be read back came out of at() blank, with the reason kept in error().
  // Without this check a PDF with blank pages would replace the old file.
  if (const std::string why = pages.error(); !why.empty()) {
    out.fail(why);
    if (error) *error = why;
    return false;
  }
  if (!file.flush() || file.error() != QFileDevice::NoError) return failed(file.errorString().toStdString());
  file.close();
  if (!out.commit()) return failed({});
  return true;
}

QImage renderImage(const Page& page, double dotsPerInch) {
  // At 100 dots per inch and 1000 units to the inch, 8500 by 11000 becomes 850 by 1100 pixels.
  const double scale = dotsPerInch / kUnitsPerInch;
  QImage image(static_cast<int>(page.width * scale), static_cast<int>(page.height * scale),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(scale, scale);
  render(p, page);
  return image;
}

std::vector<std::string> pageTexts(const Page& page) {
  std::vector<const Item*> items;
  for (const Item& it : page.items)
    if (it.kind == Item::Kind::Text || it.kind == Item::Kind::Check) items.push_back(&it);
  // Top to bottom, then left to right; texts at the same place keep their drawing order.
  std::stable_sort(items.begin(), items.end(), [](const Item* a, const Item* b) {
    return std::tie(a->y, a->x) < std::tie(b->y, b->x);
  });
  std::vector<std::string> out;
  for (const Item* it : items) {
    if (it->kind == Item::Kind::Check)
      out.push_back(std::string(it->checked ? "[X] " : "[ ] ") + it->text);
    else
      out.push_back(it->text);
  }
  return out;
}

std::vector<std::string> overlappingTexts(const Page& page) {
  std::vector<const Item*> items;
  for (const Item& it : page.items) {
    if (it.kind != Item::Kind::Text && it.kind != Item::Kind::Check) continue;
    if (it.text.find_first_not_of(" \t\r\n") == std::string::npos || it.width <= 0 || it.height <= 0) continue;
    items.push_back(&it);
  }
  auto place = [](const Item& it) {
    return "\"" + it.text + "\" at (" + std::to_string(it.x) + "," + std::to_string(it.y) + " " + std::to_string(it.width) +
           "x" + std::to_string(it.height) + ")";
  };
  // What a text covers across: a line takes the width of its letters (placed by its alignment)
  // within its rectangle; wrapped texts and check boxes take the whole rectangle.
  auto span = [](const Item& it) {
    if (it.kind != Item::Kind::Text || it.wrap) return std::pair<double, double>(it.x, it.x + it.width);
    const QFontMetricsF fm(toQFont(it.font));
    // With 800 units of letters in a rectangle from 0 to 3000, a right-aligned text covers 2200 to
    // 3000, a centred one 1100 to 1900.
    const double ink = std::min<double>(it.width, fm.horizontalAdvance(QString::fromStdString(it.text)));
    const double left = it.align == Align::Left    ? it.x
                        : it.align == Align::Right ? it.x + it.width - ink
                                                   : it.x + (it.width - ink) / 2;
    return std::pair<double, double>(left, left + ink);
  };
  std::vector<std::pair<double, double>> spans;
  for (const Item* it : items) spans.push_back(span(*it));
  std::vector<std::string> out;
  for (size_t i = 0; i < items.size(); ++i) {
    for (size_t j = i + 1; j < items.size(); ++j) {
      const Item& a = *items[i];
      const Item& b = *items[j];
      // The comparisons are strict, so a text ending at y 200 does not overlap one starting there.
      if (spans[i].first < spans[j].second && spans[j].first < spans[i].second && a.y < b.y + b.height &&
          b.y < a.y + a.height)
        out.push_back("page " + std::to_string(page.number) + ": " + place(a) + " overlaps " + place(b));
    }
  }
  return out;
}

}  // namespace ov::report
