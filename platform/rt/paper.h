// Paper sizes for printed pages, in thousandths of an inch (the report unit), portrait.
//
// The user's paper comes from the locale: LC_PAPER (through LC_ALL, LC_PAPER, LANG, as the C
// library resolves them) names it, A4 in most of the world. The C and POSIX locales, and a locale
// the system does not have, give US Letter.
#pragma once

#include <string>
#include <vector>

namespace ov::rt {

struct Paper {
  std::string name;  // "A4", "Letter", ...; "" for a size without a name
  int width = 8500;
  int height = 11000;

  bool sameSize(const Paper& o) const { return width == o.width && height == o.height; }
};

// The sizes the print dialog offers, the locale's among them.
const std::vector<Paper>& knownPapers();
Paper letterPaper();
Paper a4Paper();
// The paper of a size in millimetres: a known one when within a millimetre, else one without a name.
Paper paperOfMillimetres(int width, int height);
// The locale's paper (read from the environment on each call).
Paper localePaper();

}  // namespace ov::rt
