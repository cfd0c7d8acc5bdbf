/*
 * Loads, saves and reorders the graph's colours and legend font. read and write use the same
 * section and key names, so what one stores the other finds, and the colours' order is kept by
 * their numbered keys. The moves change only the object in memory, which reaches the INI file when
 * write is called.
 */
#include "winclasses/explore_preferences.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/rt/ini.h"

namespace ov::winclasses {

namespace {
constexpr std::string_view kSection = "ExplorePreferences";

// Keys count from 1 with two digits: index 0 is "Col01" and index 15 is "Col16".
std::string colKey(int i) {
  char k[8];
  std::snprintf(k, sizeof k, "Col%02d", i + 1);
  return k;
}
}  // namespace

const std::array<const char*, 16> ExplorePreferencesData::kDefaultColors = {
    "Maroon", "Olive", "Navy", "Silver", "Purple", "Green", "Teal",    "Gray",
    "Red",    "Yellow", "Blue", "Lime",  "Fuschia", "Aqua", "White", "Black"};

ExplorePreferencesData::ExplorePreferencesData() { reset(); }

// Restores the colours only; the font fields keep their values.
void ExplorePreferencesData::reset() {
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = kDefaultColors[i];
}

void ExplorePreferencesData::read(std::string_view iniFile) {
  // Read as written: a font's name past 20 bytes ("DejaVu Sans Condensed") names no font once cut.
  for (size_t i = 0; i < colors.size(); ++i)
    colors[i] = rt::GETINI(kSection, colKey(static_cast<int>(i)), kDefaultColors[i], iniFile);
  fontName = rt::GETINI(kSection, "FontName", "Arial", iniFile);
  fontSize = std::atoi(rt::GETINI(kSection, "FontSize", "8", iniFile).c_str());
  // Parsed as 64 bits and then narrowed, so a stored 4294967295 becomes -1.
  fontColor = static_cast<int32_t>(std::atoll(rt::GETINI(kSection, "FontColor", "0", iniFile).c_str()));
  fontStyle = std::atoi(rt::GETINI(kSection, "FontStyle", "700", iniFile).c_str());
}

rt::Err ExplorePreferencesData::write(std::string_view iniFile) const {
  std::vector<std::pair<std::string, std::string>> v;
  for (size_t i = 0; i < colors.size(); ++i) v.emplace_back(colKey(static_cast<int>(i)), colors[i]);
  v.emplace_back("FontName", fontName);
  v.emplace_back("FontSize", std::to_string(fontSize));
  v.emplace_back("FontColor", std::to_string(fontColor));
  v.emplace_back("FontStyle", std::to_string(fontStyle));
  return rt::putIniValues(kSection, v, iniFile);
}

// Rows count from 1, so row 5 swaps indexes 4 and 3. With lowestMovable 4, row 5 may move up but
// row 4 may not, as it would pass the limit.
bool ExplorePreferencesData::moveUp(int row, int lowestMovable) {
  if (row <= 1 || row > static_cast<int>(colors.size()) || row <= lowestMovable) return false;
  std::swap(colors[static_cast<size_t>(row - 1)], colors[static_cast<size_t>(row - 2)]);
  return true;
}

// With lowestMovable 4, row 3 stays put and row 4 swaps with row 5. Row 16 has nothing below it.
bool ExplorePreferencesData::moveDown(int row, int lowestMovable) {
  if (row < 1 || row >= static_cast<int>(colors.size()) || row < lowestMovable) return false;
  std::swap(colors[static_cast<size_t>(row - 1)], colors[static_cast<size_t>(row)]);
  return true;
}

// The value is the weight plus 4096 for italic and 8192 for underline: 12988 is 700 + 4096 + 8192.
// Other weights, such as 500, have no name here.
std::string ExplorePreferencesData::styleName(int style) {
  switch (style) {
    case 400: return "Regular";
    case 700: return "Bold";
    case 4096:
    case 4496: return "Italic";  // the font dialog gives an italic its weight too
    case 4796: return "Bold Italic";
    case 8592: return "Regular Underline";
    case 8892: return "Bold Underline";
    case 12288:
    case 12688: return "Italic Underline";
    case 12988: return "Bold Italic Underline";
    default: return {};
  }
}

}  // namespace ov::winclasses
