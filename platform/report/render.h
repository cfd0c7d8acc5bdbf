// Drawing laid-out pages: onto any QPainter, into a PDF file, into an image.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/report/page.h"
#include "platform/report/page_queue.h"
#include "platform/rt/paper.h"

class QPainter;
class QImage;

namespace ov::report {

// Draws `page` with the painter's coordinates in report units.
void render(QPainter& painter, const Page& page);
// The paper a page was laid out for (a known size when within a few units of one).
rt::Paper paperOf(const Page& page);
// Writes the pages to a PDF file (each page on the paper of its size), reading one page at a time;
// false with `error` set on failure. `drawn`, when given, hears of each page drawn (the count so
// far); when it answers false the writing stops, fails with `error` "cancelled" and leaves no file.
// `onto` puts every page on that paper instead (turned as the page is), shrunk where it would not
// fit. Any thread may write a PDF; the pages must not be read elsewhere meanwhile.
bool writePdf(const PageSource& pages, const std::string& path, const std::string& title,
              std::string* error = nullptr, const std::function<bool(size_t drawn)>& drawn = {},
              const rt::Paper* onto = nullptr);
bool writePdf(const std::vector<Page>& pages, const std::string& path, const std::string& title,
              std::string* error = nullptr);
// The page as an image at `dotsPerInch`.
QImage renderImage(const Page& page, double dotsPerInch);

}  // namespace ov::report
