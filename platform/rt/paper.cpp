/*
 * Picks a page size in thousandths of an inch from the locale or from millimetres. localePaper
 * takes a locale name from the environment, asks the C library for its width and height, and hands
 * them to paperOfMillimetres, which prefers an entry of the fixed table to a nameless size. A C or
 * POSIX name, a locale that cannot be loaded and an implausible size all end in Letter.
 */
#include "platform/rt/paper.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace ov::rt {

namespace {

// Rounds to the nearest unit: 210 mm is 8267.7 and becomes 8268.
int units(double mm) { return static_cast<int>(std::lround(mm * 1000.0 / 25.4)); }

// The locale LC_PAPER resolves to by the C library's order.
std::string paperLocaleName() {
  // A variable set to nothing is passed over like an unset one, so the next in order decides.
  for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return v;
  return "C";
}

bool isCLocale(std::string_view name) {
  return name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("C@");
}

}  // namespace

const std::vector<Paper>& knownPapers() {
  static const std::vector<Paper> papers = {
      {"A4", units(210), units(297)},
      {"Letter", 8500, 11000},
      {"Legal", 8500, 14000},
      {"A5", units(148), units(210)},
      {"A3", units(297), units(420)},
  };
  return papers;
}

// The indexes here and in a4Paper rely on the table's order: A4 first, Letter second.
Paper letterPaper() { return knownPapers()[1]; }
Paper a4Paper() { return knownPapers()[0]; }

Paper paperOfMillimetres(int width, int height) {
  // Whole millimetres rarely hit a size in inches exactly: 216 x 279 finds Letter, whose 8500 x
  // 11000 units are 215.9 x 279.4 mm.
  for (const Paper& p : knownPapers())
    if (std::abs(p.width * 25.4 / 1000.0 - width) <= 1.0 && std::abs(p.height * 25.4 / 1000.0 - height) <= 1.0)
      return p;
  return Paper{"", units(width), units(height)};
}

Paper localePaper() {
  const std::string name = paperLocaleName();
  if (isCLocale(name)) return letterPaper();  // the C library's C locale says A4; its users expect Letter
  locale_t loc = ::newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (!loc) return letterPaper();
  // For these two items the C library returns the number itself in place of a pointer, so the
  // result is cast and must not be read as a string.
  const int width = static_cast<int>(reinterpret_cast<intptr_t>(::nl_langinfo_l(_NL_PAPER_WIDTH, loc)));
  const int height = static_cast<int>(reinterpret_cast<intptr_t>(::nl_langinfo_l(_NL_PAPER_HEIGHT, loc)));
  ::freelocale(loc);
  if (width <= 0 || height <= 0 || width > 2000 || height > 2000) return letterPaper();
  return paperOfMillimetres(width, height);
}

}  // namespace ov::rt
